/*
 * Serves a view's painting, input and size requests through one shared client, for one document.
 * An input arrives as a variant: keys, pointer events and runs of typed text go out paired with a
 * revision read, while the other kinds are sent first and the revision is asked for afterwards.
 * Copy and paste run before the worker lock is taken, because they lock the same client
 * themselves. What a request gave and the revision that followed it travel back together in one
 * outcome.
 */
#include "lok/view/engine.h"

#include <utility>

#include "base/log.h"
#include "lok/view/clip.h"

namespace ulvo_lok::view {

namespace {

constexpr char const* INPUT_TARGET = "ulvo_lok::view::input";

using base::Result;
using client::LokClient;
using client::LokDoc;
using Guard = base::NamedMutex<LokClient>::Guard;

// The one place a mouse kind becomes the engine's number.
std::int32_t engine_number(MouseKind kind)
{
    // The enumerator's value goes to the engine unchanged, so renumbering MouseKind changes what
    // the engine is told.
    return std::to_underlying(kind);
}

// The two halves of an answer are judged apart: a failed request may still bring a revision, and a
// revision that could not be read is only logged, leaving the request's own result as it was.
InputOutcome outcome_of(LokDoc::InputAndRevision answer)
{
    InputOutcome outcome;
    if (!answer.result)
        outcome.result = std::move(answer.result).error();
    if (answer.revision)
        outcome.revision = *answer.revision;
    else
        LOG_WARN(INPUT_TARGET, "lok: revision unread: {}", answer.revision.error().text());
    return outcome;
}

class ClientEngine final : public ViewEngine {
public:
    ClientEngine(client::SharedClient client, LokDoc doc, std::shared_ptr<clip::SystemClipboard> clipboard)
        : m_client(std::move(client))
        , m_doc(doc)
        , m_clipboard(std::move(clipboard))
    {
    }

    Result<client::Tile> paint_tile(TileKey key, std::uint32_t side) override
    {
        auto client = m_client->lock();
        // The key counts tiles, the engine counts twips: column 2 starts at 2 * TILE_TWIPS. The
        // same side in both directions keeps the tile square.
        return m_doc.paint_tile(*client, key.column * TILE_TWIPS, key.row * TILE_TWIPS, TILE_TWIPS, TILE_TWIPS, side, side);
    }

    InputOutcome apply_input(ViewInput const& input) override
    {
        InputOutcome outcome;
        // The clipboard operations take the lock for each of their requests themselves.
        if (auto const* copy = std::get_if<ViewInput::Copy>(&input.kind))
            outcome.result = clipboard_copy(copy->cut);
        else if (std::holds_alternative<ViewInput::Paste>(input.kind))
            outcome.result = clipboard_paste();
        // Taken only after the clipboard calls have returned: they lock this client again, so a
        // guard held across them would stand in their way. From here it covers the request and its
        // revision read alike.
        auto client = m_client->lock();
        // Keys and pointer events, the most frequent inputs, go with their revision read in one
        // write: the worker serves both without waiting for this process in between.
        if (auto const* key = std::get_if<ViewInput::Key>(&input.kind))
            return outcome_of(m_doc.key_with_revision(*client, key->character, key->code));
        if (auto const* m = std::get_if<ViewInput::Mouse>(&input.kind))
            return outcome_of(m_doc.mouse_with_revision(*client, engine_number(m->kind), m->x, m->y, m->count, m->buttons, m->modifiers));
        // Copy and paste already have their result. Sending them too would overwrite the copy's
        // token or the error with the empty success that `send` gives for them.
        if (!std::holds_alternative<ViewInput::Copy>(input.kind) && !std::holds_alternative<ViewInput::Paste>(input.kind))
            outcome.result = send(*client, input.kind);
        // A client area leaves the outcome without a revision, and its result tells only whether
        // the area was set.
        if (std::holds_alternative<ViewInput::ClientArea>(input.kind))
            return outcome;
        // Read after a failed request as well, so the outcome can carry both an error and the
        // revision the document stands at.
        auto stamp = m_doc.revision_stamp(*client);
        if (stamp)
            outcome.revision = stamp->revision;
        else
            LOG_WARN(INPUT_TARGET, "lok: revision unread: {}", stamp.error().text());
        return outcome;
    }

    std::vector<InputOutcome> apply_inputs(std::span<ViewInput const> inputs) override
    {
        // Typed text comes as the text and its end, each followed by a revision read: written
        // together, the worker serves the four without waiting for this process between them.
        std::vector<std::pair<client::TextInputType, std::string_view>> texts;
        // This loop only collects, so the first input that is not text can hand the whole span to
        // the one-by-one path without anything being served twice. The lock is not held yet
        // either, as that path takes it for each input.
        for (auto const& input : inputs) {
            auto const* text = std::get_if<ViewInput::Text>(&input.kind);
            if (!text)
                return ViewEngine::apply_inputs(inputs);
            // The views point into the caller's inputs, which have to stay in place until the
            // answers are read.
            texts.emplace_back(text->kind, text->text);
        }
        auto client = m_client->lock();
        std::vector<InputOutcome> outcomes;
        for (auto& answer : m_doc.text_inputs_with_revisions(*client, texts))
            outcomes.push_back(outcome_of(std::move(answer)));
        return outcomes;
    }

    Result<SizeRead> read_size() override
    {
        auto client = m_client->lock();
        // Both requests run under this one guard, so no other user of the client can change the
        // document between the size and the pages.
        return read_open_info(*client, m_doc);
    }

private:
    Result<std::optional<std::string>> clipboard_copy(bool cut)
    {
        if (!m_clipboard)
            return base::Error::other("no clipboard");
        return clip::copy_to_clipboard(m_client, m_doc, cut, *m_clipboard);
    }
    Result<std::optional<std::string>> clipboard_paste()
    {
        if (!m_clipboard)
            return base::Error::other("no clipboard");
        TRY(clip::paste_from_clipboard(m_client, m_doc, *m_clipboard));
        // Only a copy has a token to report; a paste that worked gives an empty one.
        return std::nullopt;
    }

    Result<std::optional<std::string>> send(LokClient& client, ViewInput::Kind const& kind)
    {
        // std::visit needs an overload for each alternative, so a new input kind does not compile
        // until it is given one here. Key, Mouse, Copy and Paste are present for that reason:
        // `apply_input` deals with them before it gets here.
        struct Send {
            LokClient& client;
            LokDoc const& doc;
            Result<void> operator()(ViewInput::Key const& key) { return doc.key(client, key.character, key.code); }
            Result<void> operator()(ViewInput::Mouse const& m) { return doc.mouse(client, engine_number(m.kind), m.x, m.y, m.count, m.buttons, m.modifiers); }
            Result<void> operator()(ViewInput::Text const& text) { return doc.text_input(client, text.kind, text.text); }
            Result<void> operator()(ViewInput::Action const& action) { return doc.run_action(client, action.id, {}); }
            Result<void> operator()(ViewInput::Complete const& complete) { return doc.complete_function(client, complete.name); }
            Result<void> operator()(ViewInput::Theme const& theme) { return doc.run_action(client, "view.theme", { theme.scheme }); }
            Result<void> operator()(ViewInput::Actions const& batch)
            {
                // The ids are views into the batch, which outlives the call; the texts are copied
                // for the list.
                std::vector<std::pair<std::string_view, std::vector<std::string>>> actions;
                for (auto const& [id, texts] : batch.actions)
                    actions.emplace_back(id, texts);
                // A stamp stands in for the handle, so a positioned batch is checked against its revision.
                return batch.stamp.value_or(doc).run_actions(client, actions);
            }
            Result<void> operator()(ViewInput::GraphicSelection const& g) { return doc.graphic_selection(client, g.start_x, g.start_y, g.end_x, g.end_y); }
            Result<void> operator()(ViewInput::ClientArea const& a)
            {
                return doc.set_view_area(client, a.x, a.y, a.width, a.height, a.tile_pixels, a.tile_twips);
            }
            Result<void> operator()(ViewInput::SetPart const& part) { return doc.set_part(client, part.part); }
            Result<void> operator()(ViewInput::Copy const&) { return {}; }
            Result<void> operator()(ViewInput::Paste const&) { return {}; }
        };
        TRY(std::visit(Send { client, m_doc }, kind));
        return std::nullopt;
    }

    client::SharedClient m_client;
    LokDoc m_doc;
    // May be null; copy and paste then answer with an error and the other inputs work as usual.
    std::shared_ptr<clip::SystemClipboard> m_clipboard;
};

}

// Each input takes and releases the lock by itself, and a failed one does not stop those behind
// it. Outcome i belongs to input i.
std::vector<InputOutcome> ViewEngine::apply_inputs(std::span<ViewInput const> inputs)
{
    std::vector<InputOutcome> outcomes;
    for (auto const& input : inputs)
        outcomes.push_back(apply_input(input));
    return outcomes;
}

std::shared_ptr<ViewEngine> client_engine(client::SharedClient client, LokDoc doc, std::shared_ptr<clip::SystemClipboard> clipboard)
{
    return std::make_shared<ClientEngine>(std::move(client), doc, std::move(clipboard));
}

Result<SizeRead> read_open_info(LokClient& client, LokDoc const& doc)
{
    SizeRead read;
    // A failed size read returns at once, and the page rectangles are not asked for.
    read.size = TRY(doc.size_and_zoom(client));
    read.pages = TRY(doc.part_rectangles(client));
    return read;
}

}
