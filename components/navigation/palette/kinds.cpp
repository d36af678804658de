/*
 * Turns groups of commands and a typed query into the sections a palette panel draws, and keeps
 * what has to outlast a frame in keyed window state. One ranking serves both the free function
 * over plain groups and the palette over shared ones; the two differ in how a group's entries are
 * read. Rendering finds the query field, engages the focus takeover, ranks again if the kept
 * inputs differ from the new ones, and then consumes the palette to build the panel. Closing hands
 * focus back before the host's own callback runs.
 */
#include "components/navigation/palette/kinds.h"

#include <algorithm>

#include "base/fatal.h"
#include "base/log.h"
#include "components/forms/text/text_input.h"
#include "components/i18n/i18n.h"
#include "components/navigation/palette/fuzzy.h"
#include "components/navigation/palette/panel.h"
#include "components/primitives/focus.h"
#include "framework/window/entity_bindings.h"
#include "framework/window/window.h"

namespace ulvo_ivra_component::navigation::palette {

namespace {

using ivra::SharedString;

// Points into the group's own entries, so it must not outlive the vector it was made from.
struct Scored {
    PaletteEntry const* entry;
    FuzzyMatch match;
};

struct MatchedGroup {
    std::int32_t score;
    PaletteSection section;
};

// Gives nothing when no entry matches, so the caller drops the group together with its title. A
// group scores as its best entry does, not as a sum: entries scoring 12 and 30 make a group of 30.
std::optional<MatchedGroup> match_group(SharedString const& title, std::vector<PaletteEntry> const& entries, std::span<char32_t const> query)
{
    std::vector<Scored> matches;
    for (auto const& entry : entries) {
        if (auto match = fuzzy_match_folded(query, entry.label.view()))
            matches.push_back({ &entry, std::move(*match) });
    }
    if (matches.empty())
        return std::nullopt;
    // On equal scores the label with fewer bytes leads: of two entries at 10 with labels of 9 and
    // 4 bytes, the second comes first. The stable sort leaves a full tie in the order the host
    // gave.
    std::ranges::stable_sort(matches, [](Scored const& a, Scored const& b) {
        if (a.match.score != b.match.score)
            return a.match.score > b.match.score;
        return a.entry->label.view().size() < b.entry->label.view().size();
    });
    MatchedGroup out { matches.front().match.score, { title, {} } };
    out.section.rows.reserve(matches.size());
    for (auto& scored : matches)
        out.section.rows.push_back(CommandPalette::row_from_entry(*scored.entry, std::move(scored.match.ranges)));
    return out;
}

// The ranking over any list of groups, each read through `entries_of`; the recent ids no entry
// has go to `gone`, for the caller to log.
template<typename Group, typename EntriesOf>
std::vector<PaletteSection> rank(std::span<Group const> groups, EntriesOf entries_of, std::span<SharedString const> recent, std::string_view query,
    SharedString const& recent_title, std::vector<SharedString>& gone)
{
    std::vector<PaletteSection> sections;
    // White space anywhere in the query is dropped, so a query of spaces alone is an empty one.
    auto folded = fold_query(query);
    // With text in the query the function returns from inside this branch, so the recent ids are
    // neither shown nor looked up while the user types, and `gone` stays empty.
    if (!folded.empty()) {
        std::vector<MatchedGroup> matched;
        for (auto const& group : groups) {
            if (auto found = match_group(group.title, entries_of(group), folded))
                matched.push_back(std::move(*found));
        }
        // Groups move as wholes, title and rows together; those with the same best score keep the
        // host's order.
        std::ranges::stable_sort(matched, [](MatchedGroup const& a, MatchedGroup const& b) { return a.score > b.score; });
        sections.reserve(matched.size());
        for (auto& group : matched)
            sections.push_back(std::move(group.section));
        return sections;
    }

    // The first entry with the id wins, in group order. The result points into a group's entries,
    // so `entries_of` has to return a reference to stored entries; a vector returned by value
    // would be gone before the pointer is used.
    auto find_entry = [&](SharedString const& id) -> PaletteEntry const* {
        for (auto const& group : groups) {
            for (auto const& entry : entries_of(group)) {
                if (entry.id == id)
                    return &entry;
            }
        }
        return nullptr;
    };
    PaletteSection recents { recent_title, {} };
    for (auto const& id : recent) {
        PaletteEntry const* entry = find_entry(id);
        if (!entry) {
            gone.push_back(id);
            continue;
        }
        // The entry is not taken out of its own group below, so one id can stand in two rows of
        // the same palette.
        recents.rows.push_back(CommandPalette::row_from_entry(*entry, {}));
    }
    if (!recents.rows.empty())
        sections.push_back(std::move(recents));
    for (auto const& group : groups) {
        auto const& entries = entries_of(group);
        if (entries.empty())
            continue;
        PaletteSection section { group.title, {} };
        section.rows.reserve(entries.size());
        for (auto const& entry : entries)
            section.rows.push_back(CommandPalette::row_from_entry(entry, {}));
        sections.push_back(std::move(section));
    }
    return sections;
}

void log_gone(ivra::ElementId const& palette, std::span<SharedString const> gone)
{
    for (auto const& id : gone)
        LOG_ERROR(KINDS_LOG_TARGET, "command palette {}: recent {} is gone", palette.debug(), id.view());
}

}

std::vector<PaletteSection> palette_sections(std::span<PaletteGroup const> groups, std::span<SharedString const> recent, std::string_view query,
    SharedString const& recent_title, ivra::ElementId const& palette)
{
    std::vector<SharedString> gone;
    auto sections = rank(
        groups, [](PaletteGroup const& group) -> std::vector<PaletteEntry> const& { return group.entries; }, recent, query, recent_title, gone);
    log_gone(palette, gone);
    return sections;
}

CommandPalette::CommandPalette(ivra::ElementId id, CloseFn on_close)
    : m_id(std::move(id))
    , m_on_close(std::move(on_close))
{
    // The close path calls through this pointer without testing it, so a null one is stopped at
    // construction. The pick callback has no such check because the panel tests it before the
    // call.
    if (!m_on_close)
        base::fatal("a command palette needs its close callback");
}

// `ranges` are byte offsets into this entry's label and must come from matching that same label.
// An entry carries no detail text, so the row's `detail` stays unset.
PaletteRow CommandPalette::row_from_entry(PaletteEntry const& entry, ByteRanges ranges)
{
    return PaletteRow { entry.id, entry.label, std::move(ranges), std::nullopt, entry.shortcut, entry.icon };
}

namespace {

// The query field as the palette keeps it between frames.
struct Query {
    ivra::Entity<forms::text::TextInput> input;
};

// The last ranking and what it was made from: the host rebuilds the palette every frame, but the
// sections change only with the query, the recent ids or the entries.
struct Ranked {
    std::string query;
    std::vector<SharedString> recent;
    SharedString recent_title;
    std::vector<CommandPalette::SharedGroup> groups;
    std::vector<SharedString> gone;
    std::shared_ptr<std::vector<PaletteSection> const> sections;

    // False until a first ranking is stored, because the state starts with null `sections`. Groups
    // are compared by position, so the same groups in another order are ranked again.
    bool made_from(std::string_view text, std::span<SharedString const> ids, SharedString const& title, std::span<CommandPalette::SharedGroup const> from) const
    {
        if (!sections || query != text || recent_title != title || !std::ranges::equal(recent, ids) || groups.size() != from.size())
            return false;
        for (std::size_t i = 0; i < from.size(); ++i) {
            // The same pointer settles it without looking at the entries; different pointers are
            // compared by value, so a host that rebuilds equal vectors keeps its ranking but pays
            // for the walk. The kept pointer holds the old vector alive, so a new vector cannot
            // appear at its address and pass for it.
            auto const& [was_title, was] = groups[i];
            if (was_title != from[i].title || (was != from[i].entries && *was != *from[i].entries))
                return false;
        }
        return true;
    }
};

}

// Consumes the palette: its groups may move into the kept state and its pick callback moves into
// the panel, so one palette object renders once.
ivra::ElementBox CommandPalette::render(ivra::Window& window, ivra::App& app) &&
{
    using primitives::focus::Takeover;
    auto query = ivra::keyed_state_entity<Query>(window, ivra::ElementId::named_child(m_id, SharedString::from_static("query")), app, [](ivra::Window& window, ivra::App& app) {
        auto placeholder = i18n::text(app, "palette.command.placeholder");
        return Query { app.new_entity<forms::text::TextInput>([&](ivra::Context<forms::text::TextInput>& cx) {
            forms::text::TextInput field(window, cx);
            field.placeholder(placeholder);
            field.label(placeholder);
            return field;
        }) };
    });
    auto input = app.read(query).input;

    auto takeover = Takeover::engage(ivra::ElementId::named_child(m_id, SharedString::from_static("takeover")), window, app);
    ivra::FocusHandle own = app.read(takeover).focus;
    // Focus resting on the takeover's own handle is passed on to the query field, so that typing
    // lands there. Focus anywhere else is left where it is.
    auto focused = window.focused_handle();
    if (focused && focused->id() == own.id())
        window.focus(app.read(input).focus_handle(), app);

    CloseFn close = close_callback([takeover, on_close = m_on_close](ivra::Window& window, ivra::App& app) {
        Takeover::hand_back(takeover, window, app);
        (*on_close)(window, app);
    });

    auto ranked = ivra::use_keyed_state<Ranked>(window, ivra::ElementId::named_child(m_id, SharedString::from_static("ranked")), app, Ranked {});
    std::string const& text = app.read(input).text();
    auto recent_title = i18n::text(app, "palette.recent");
    if (!app.read(ranked).made_from(text, m_recent, recent_title, m_groups)) {
        app.update_entity(ranked, [&](Ranked& state, auto&) {
            std::vector<SharedString> gone;
            auto sections = rank(
                std::span<SharedGroup const>(m_groups), [](SharedGroup const& group) -> std::vector<PaletteEntry> const& { return *group.entries; },
                m_recent, text, recent_title, gone);
            // The ranking above reads `m_groups`, so the move has to come after it. Each ranking
            // gets a newly allocated vector: the panel recognises changed sections by this
            // pointer, so the vector behind it must not be edited in place.
            state = Ranked { text, m_recent, recent_title, std::move(m_groups), std::move(gone), std::make_shared<std::vector<PaletteSection> const>(std::move(sections)) };
        });
    }
    // Every render names the recent ids that are gone, whether it ranked again or not.
    log_gone(m_id, app.read(ranked).gone);
    return PalettePanel(app.read(ranked).sections, m_id, i18n::text(app, "palette.command.empty"), input, std::move(close), 0, std::move(m_on_pick), own).render(window, app);
}

}
