#include <fmt/format.h>

#include "base/cast.h"
#include "base/log.h"
#include "base/wipe.h"
#include "lok/client/lok_client.h"
#include "lok/protocol/file_url.h"
#include "lok/protocol/frame_kind.h"

namespace ulvo_lok::client {

namespace fs = std::filesystem;
using base::Error;
using base::Result;

namespace {

constexpr char const* NEEDS_PASSWORD = "the document needs its password";

// The canonical absolute form; a path whose last components do not exist yet (a file about to be
// saved) keeps them as given after the part that exists.
Result<fs::path> canonical_path(fs::path const& path)
{
    std::error_code error;
    auto absolute = fs::absolute(path, error);
    if (error)
        return std::unexpected(Error::from_errno(error.value(), path.string()));
    auto canonical = fs::weakly_canonical(absolute, error);
    if (error)
        return std::unexpected(Error::from_errno(error.value(), path.string()));
    return canonical;
}

Result<LokDoc> opened_doc(LokClient& client, Payload const& reply)
{
    ulvo_ipc::PayloadReader reader(reply);
    auto document = TRY(reader.u64());
    auto kind = TRY(reader.u64());
    client.feed()->add_document(document);
    return LokDoc { client.identity(), document, 0, kind };
}

Result<void> empty_reply(Result<Payload> reply)
{
    if (!reply)
        return std::unexpected(reply.error());
    return {};
}

}

Result<std::string> file_url(fs::path const& path)
{
    return protocol::path_to_file_url(TRY(canonical_path(path)).native());
}

Result<std::string> LokClient::version()
{
    auto reply = TRY(request(FrameKind::Version, {}));
    ulvo_ipc::PayloadReader reader(reply);
    return reader.text();
}

Result<LokDoc> LokClient::open(fs::path const& path, std::string_view password)
{
    auto url = TRY(file_url(path));
    auto payload = ulvo_ipc::put_text(ulvo_ipc::put_text({}, url), password);
    auto reply = request_borrowed(FrameKind::Open, payload);
    base::wipe(payload);
    if (!reply && reply.error().text() == NEEDS_PASSWORD)
        return std::unexpected(Error::permission_denied(NEEDS_PASSWORD));
    if (!reply)
        return std::unexpected(reply.error());
    return opened_doc(*this, *reply);
}

Result<LokDoc> LokClient::open_text(fs::path const& path, TextImport const& import)
{
    auto url = TRY(file_url(path));
    auto payload = ulvo_ipc::put_u64(ulvo_ipc::put_text({}, url), import.separator);
    payload = ulvo_ipc::put_u64(std::move(payload), import.quote.value_or(0));
    payload = ulvo_ipc::put_u64(std::move(payload), import.encoding);
    payload = ulvo_ipc::put_u64(std::move(payload), import.column_types.size());
    for (auto type : import.column_types)
        payload = ulvo_ipc::put_u64(std::move(payload), type);
    auto reply = TRY(request(FrameKind::OpenText, std::move(payload)));
    return opened_doc(*this, reply);
}

Result<void> LokClient::set_author(std::string_view author)
{
    LOG_INFO("ulvo_lok::client", "lok: the author is set");
    m_author = std::string(author);
    return empty_reply(request(FrameKind::SetAuthor, ulvo_ipc::put_text({}, author)));
}

Result<DocSize> LokDoc::size(LokClient& client) const
{
    auto reply = TRY(client.doc_request(*this, FrameKind::Size, {}));
    ulvo_ipc::PayloadReader reader(reply);
    auto width = TRY(reader.u64());
    return DocSize { width, TRY(reader.u64()) };
}

Result<void> LokDoc::save_as(LokClient& client, fs::path const& path, std::string_view format, std::string_view option) const
{
    TRY_VOID(client.check_doc(*this));
    auto url = TRY(file_url(path));
    auto fields = ulvo_ipc::put_text(ulvo_ipc::put_text(ulvo_ipc::put_text({}, url), format), option);
    return empty_reply(client.doc_request(*this, FrameKind::SaveAs, std::move(fields)));
}

Result<void> LokDoc::save_to(LokClient& client, fs::path const& path, std::string_view format) const
{
    return save_as(client, path, format, "");
}

Result<void> LokDoc::save_and_own(LokClient& client, fs::path const& path, std::string_view format) const
{
    return save_as(client, path, format, "TakeOwnership");
}

Result<void> LokDoc::save_csv(LokClient& client, fs::path const& path, char32_t separator) const
{
    TRY_VOID(client.check_doc(*this));
    auto target = TRY(canonical_path(path));
    auto fields = ulvo_ipc::put_u64(ulvo_ipc::put_text({}, TRY(file_url(target))), separator);
    return empty_reply(client.doc_request(*this, FrameKind::SaveCsv, std::move(fields)));
}

Result<void> LokDoc::export_pdf(LokClient& client, fs::path const& path, PdfExport const& choices) const
{
    TRY_VOID(client.check_doc(*this));
    auto target = TRY(canonical_path(path));
    auto fields = ulvo_ipc::put_text({}, target.native());
    for (std::uint64_t value : { std::uint64_t(choices.first_page), std::uint64_t(choices.last_page),
             std::uint64_t(choices.notes_in_margin), std::uint64_t(choices.tracked_changes), std::uint64_t(choices.handouts) })
        fields = ulvo_ipc::put_u64(std::move(fields), value);
    return empty_reply(client.doc_request(*this, FrameKind::ExportPdf, std::move(fields)));
}

Result<void> LokDoc::close(LokClient& client) const
{
    TRY_VOID(empty_reply(client.doc_request(*this, FrameKind::Close, {})));
    client.feed()->remove_document(document);
    return {};
}

Result<LokDoc> LokDoc::revision_stamp(LokClient& client) const
{
    auto reply = TRY(client.doc_request(*this, FrameKind::Revision, {}));
    ulvo_ipc::PayloadReader reader(reply);
    auto stamped = *this;
    stamped.revision = TRY(reader.u64());
    return stamped;
}

}
