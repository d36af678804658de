/*
 * Turns document operations into worker requests: arguments are packed into a payload in a fixed
 * order, sent under a frame kind, and the reply is unpacked in order or reduced to success or an
 * error. Paths are resolved on this side first, so the worker gets an absolute path or file URL
 * whatever its own working directory is. Opening registers the document with the feed and yields a
 * handle; later operations pass that handle to the client with the request. Closing takes the
 * document out of the feed again.
 */
#include <fmt/format.h>

#include "base/cast.h"
#include "base/log.h"
#include "base/wipe.h"
#include "lok/client/lok_client.h"
#include "lok/protocol/file_url.h"
#include "lok/protocol/frame_kind.h"
#include "lok/protocol/open_refusals.h"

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
    // Made absolute first, because weakly_canonical can leave a relative path relative when its
    // first component does not exist. With the working directory /tmp/a, a new b.ods becomes
    // /tmp/a/b.ods.
    auto absolute = fs::absolute(path, error);
    if (error)
        return Error::from_errno(error.value(), path.string());
    auto canonical = fs::weakly_canonical(absolute, error);
    if (error)
        return Error::from_errno(error.value(), path.string());
    return canonical;
}

// The worker's refusals of a file carry only their text; these get the kind a window branches on.
// "permission denied" stays apart from the kind of a document that needs its password, which is
// the one a window answers with a password prompt.
Error open_refusal(Error error)
{
    struct Refusal {
        std::string_view text;
        base::ErrorKind kind;
    };
    static constexpr Refusal REFUSALS[] = {
        { NEEDS_PASSWORD, base::ErrorKind::PermissionDenied },
        { protocol::NOT_FOUND, base::ErrorKind::NotFound },
        { protocol::NOT_A_FILE, base::ErrorKind::InvalidInput },
        { protocol::UNREADABLE_FORMAT, base::ErrorKind::InvalidData },
        { protocol::NOT_A_SHEET, base::ErrorKind::InvalidData },
        { protocol::TOO_LARGE, base::ErrorKind::InvalidData },
    };
    // The whole text has to match: a refusal with anything added to it falls through and keeps the
    // kind it came with.
    for (auto [text, kind] : REFUSALS) {
        if (error.text() == text)
            return Error(kind, std::string(text));
    }
    return error;
}

// Shared by both ways of opening: the reply holds the document's id, then its kind, and a reply
// too short for either is an error before the feed is touched.
Result<LokDoc> opened_doc(LokClient& client, Payload const& reply)
{
    ulvo_ipc::PayloadReader reader(reply);
    auto document = TRY(reader.u64());
    auto kind = TRY(reader.u64());
    // Registered before the caller gets the handle, since a poll for an id without an entry fails
    // instead of waiting.
    client.feed()->add_document(document);
    return LokDoc { client.identity(), document, 0, static_cast<DocumentKind>(kind) };
}

// For requests whose success carries nothing to read: a payload that does come back is dropped, an
// error is passed on.
Result<void> empty_reply(Result<Payload> reply)
{
    if (!reply)
        return reply.error();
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

namespace {

// A path that cannot even be made absolute (a link loop, a file where a folder should be, a
// folder that may not be entered) names nothing the worker could open.
Result<std::string> url_to_open(fs::path const& path)
{
    // Failures here happen before a request is sent, so open_refusal never sees them; they get
    // their final kind and text in this function.
    auto url = file_url(path);
    if (url)
        return url;
    // Deliberately not passed on as PermissionDenied: a window would answer that kind with a
    // password prompt, which cannot help with a folder that may not be entered.
    if (url.error().kind() == base::ErrorKind::PermissionDenied)
        return Error::other(protocol::UNREADABLE);
    return Error::not_found(protocol::NOT_FOUND);
}

}

Result<LokDoc> LokClient::open(fs::path const& path, std::string_view password, protocol::Wanted wanted)
{
    auto url = TRY(url_to_open(path));
    auto payload = ulvo_ipc::put_text(ulvo_ipc::put_text({}, url), password);
    // The field is left out for Any, so the payload then ends after the password.
    if (wanted != protocol::Wanted::Any)
        payload = ulvo_ipc::put_u64(std::move(payload), static_cast<std::uint64_t>(wanted));
    // The payload is lent, not moved, so that this function still holds the bytes with the
    // password and can wipe them.
    auto reply = request_borrowed(FrameKind::Open, payload);
    // Wiped before the reply is looked at, so a refused open clears the password too.
    base::wipe(payload);
    if (!reply)
        return open_refusal(reply.error());
    return opened_doc(*this, *reply);
}

Result<LokDoc> LokClient::open_text(fs::path const& path, TextImport const& import)
{
    // Path errors come back with their system error here, unlike in open, which maps them through
    // url_to_open.
    auto url = TRY(file_url(path));
    auto payload = ulvo_ipc::put_u64(ulvo_ipc::put_text({}, url), import.separator);
    // A missing quote character is sent as 0, which keeps the field in its place for those that
    // follow.
    payload = ulvo_ipc::put_u64(std::move(payload), import.quote.value_or(0));
    payload = ulvo_ipc::put_u64(std::move(payload), import.encoding);
    // The count goes ahead of the list: three column types are sent as 3 and then the three
    // values.
    payload = ulvo_ipc::put_u64(std::move(payload), import.column_types.size());
    for (auto type : import.column_types)
        payload = ulvo_ipc::put_u64(std::move(payload), type);
    auto reply = request(FrameKind::OpenText, std::move(payload));
    if (!reply)
        return open_refusal(reply.error());
    return opened_doc(*this, *reply);
}

Result<void> LokClient::set_author(std::string_view author)
{
    // The log line leaves the name itself out.
    LOG_INFO("ulvo_lok::client", "lok: the author is set");
    // Stored before the request is sent, so the client keeps the new name even when the request
    // fails.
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
    // A handle that fails this check ends the call before the path is resolved on disk.
    TRY(client.check_doc(*this));
    auto url = TRY(file_url(path));
    auto fields = ulvo_ipc::put_text(ulvo_ipc::put_text(ulvo_ipc::put_text({}, url), format), option);
    return empty_reply(client.doc_request(*this, FrameKind::SaveAs, std::move(fields)));
}

Result<void> LokDoc::save_to(LokClient& client, fs::path const& path, std::string_view format) const
{
    return save_as(client, path, format, "");
}

// Differs from the other saves only in the option text, which save_as sends as its third field
// after the URL and the format.
Result<void> LokDoc::save_to_read_back(LokClient& client, fs::path const& path, std::string_view format) const
{
    return save_as(client, path, format, "ReadBack");
}

Result<void> LokDoc::save_and_own(LokClient& client, fs::path const& path, std::string_view format) const
{
    return save_as(client, path, format, "TakeOwnership");
}

Result<void> LokDoc::save_csv(LokClient& client, fs::path const& path, char32_t separator) const
{
    TRY(client.check_doc(*this));
    auto target = TRY(canonical_path(path));
    auto fields = ulvo_ipc::put_u64(ulvo_ipc::put_text({}, TRY(file_url(target))), separator);
    return empty_reply(client.doc_request(*this, FrameKind::SaveCsv, std::move(fields)));
}

Result<void> LokDoc::export_pdf(LokClient& client, fs::path const& path, PdfExport const& choices) const
{
    TRY(client.check_doc(*this));
    auto target = TRY(canonical_path(path));
    // This request carries the plain canonical path, not a file URL as the saves do.
    auto fields = ulvo_ipc::put_text({}, target.native());
    // Page numbers and switches alike go out as 64-bit values; their order here is the order on
    // the wire, so a new choice changes the format on both sides.
    for (std::uint64_t value : { std::uint64_t(choices.first_page), std::uint64_t(choices.last_page),
             std::uint64_t(choices.notes_in_margin), std::uint64_t(choices.tracked_changes), std::uint64_t(choices.handouts) })
        fields = ulvo_ipc::put_u64(std::move(fields), value);
    return empty_reply(client.doc_request(*this, FrameKind::ExportPdf, std::move(fields)));
}

Result<void> LokDoc::close(LokClient& client) const
{
    // An error returns here and leaves the document in the feed, so its views can go on polling
    // after a failed close.
    TRY(empty_reply(client.doc_request(*this, FrameKind::Close, {})));
    client.feed()->remove_document(document);
    return {};
}

Result<LokDoc> LokDoc::revision_stamp(LokClient& client) const
{
    auto reply = TRY(client.doc_request(*this, FrameKind::Revision, {}));
    ulvo_ipc::PayloadReader reader(reply);
    // The stamp goes on a copy: the handle this was called on keeps its old revision.
    auto stamped = *this;
    stamped.revision = TRY(reader.u64());
    return stamped;
}

}
