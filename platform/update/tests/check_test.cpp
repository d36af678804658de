#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/tests/support.h"
#include "platform/update/manifest.h"
#include "platform/update/tests/update_server.h"
#include "platform/update/url.h"

namespace ulvo_platform::update {
namespace {

using ::testing::HasSubstr;
using ulvo_platform::testing::MemoryLog;
using ulvo_platform::testing::write_file;
using update::testing::UpdateServer;

Version version(char const* text)
{
    auto parsed = Version::parse(text);
    if (!parsed)
        throw std::invalid_argument(text);
    return *parsed;
}

TEST(Versions, ReadOnlySemanticVersionsAndOrderThemByPrecedenceThenBuild)
{
    for (auto text : { "1.4.0", "2.0.0-beta.1", "1.4.0+7", "0.0.0", "1.0.0-alpha-1.x+001.b-2", "18446744073709551615.0.0" })
        EXPECT_EQ(Version::parse(text).value().text(), text);
    for (auto text : { "v1.2.0", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-01", "1.2.3-", "1.2.3+", "1.2.3-a..b", "1.2.3 ",
             " 1.2.3", "1.2.3-a_b", "18446744073709551616.0.0", "" })
        EXPECT_FALSE(Version::parse(text)) << text;

    // Each is lower than the next.
    std::vector<char const*> const ascending { "1.0.0-1", "1.0.0-2", "1.0.0-10", "1.0.0-a", "1.0.0-a.1", "1.0.0-b", "1.0.0-rc.1",
        "1.0.0", "1.0.0+1", "1.0.0+01", "1.0.0+2", "1.0.0+10", "1.0.0+10.1", "1.0.0+a", "1.0.1", "1.1.0", "2.0.0", "10.0.0" };
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        EXPECT_LT(version(ascending[i]), version(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_GT(version(ascending[i + 1]), version(ascending[i]));
    }
    EXPECT_EQ(version("1.0.0+b.1"), version("1.0.0+b.1"));
}

TEST(UrlRule, AllowsHttpsAndLoopbackHttpOnlyAndNeverShowsASecret)
{
    struct Case {
        char const* url;
        char const* answer; // the host, or the error's text
    };
    for (auto [url, answer] : std::initializer_list<Case> {
             { "https://example.org/m.json", "example.org" },
             { "HTTPS://example.org:8443/m.json?x=1#f", "example.org" },
             { "http://localhost:8080/m.json", "localhost" },
             { "http://127.0.0.1/m.json", "127.0.0.1" },
             { "http://127.200.3.4:1/m.json", "127.200.3.4" },
             { "http://[::1]:99/m.json", "::1" },
             { "Http://[0:0:0:0:0:0:0:1]/", "0:0:0:0:0:0:0:1" },
             { "https://[2001:db8::1]/x", "2001:db8::1" },
             { "http://LOCALHOST/m.json", "http://LOCALHOST/m.json is not https" },
             { "http://example.org/m.json", "http://example.org/m.json is not https" },
             { "http://128.0.0.1/m.json", "http://128.0.0.1/m.json is not https" },
             { "http://127.0.0.01/m.json", "http://127.0.0.01/m.json is not https" },
             { "http://127.1/m.json", "http://127.1/m.json is not https" },
             { "ftp://example.org/m.json", "ftp://example.org/m.json is not https" },
             { "//example.org/m.json", "//example.org/m.json is not https" },
             { "file:///etc/passwd", "file:///etc/passwd has no host" },
             { "mailto:a@example.org", "mailto:a@example.org has no host" },
             { "example.org/m.json", "example.org/m.json has no host" },
             { "https://user:secret@example.org/m.json?token=t0k#frag", "https://***@example.org/m.json carries credentials" },
             { "https://@example.org/", "https://***@example.org/ carries credentials" },
             { "https://exa mple.org/", "https://exa mple.org/ is not a URL: the byte 0x20 at 11 may not stand in a URL" },
             { "https://example.org/%zz", "https://example.org/%zz is not a URL: the escape at 20 is not % and two hex digits" },
             { "https://example.org:80a/", "https://example.org:80a/ is not a URL: the port is not a number" },
             { "https://[::1/", "https://[::1/ is not a URL: the brackets of the host are not those of an IPv6 address" },
             { "https://[127.0.0.1]/", "https://[127.0.0.1]/ is not a URL: [127.0.0.1] is not an IPv6 address" },
             { "https://a\x01@b/?secret", "https://***@b/ is not a URL: the byte 0x01 at 9 may not stand in a URL" },
         }) {
        auto host = allowed_host(url);
        EXPECT_EQ(host ? *host : host.error().text(), answer) << url;
    }
    for (auto [url, shown] : std::initializer_list<std::pair<char const*, char const*>> {
             { "https://u:p@h:1/a/b?q=1#f", "https://***@h:1/a/b" },
             { "https://u@p@h/a", "https://***@h/a" },
             { "https://h/a@b?q", "https://h/a@b" },
             { "not a url#x", "not a url" },
         })
        EXPECT_EQ(shown_url(url), shown);
}

class Check : public ::testing::Test {
protected:
    void SetUp() override { MemoryLog::install().clear(); }

    std::string serve(std::string const& name, std::string const& body)
    {
        write_file(m_server.files() / name, body);
        return m_server.https("/files/" + name);
    }
    static std::string manifest(char const* version, std::string const& asset)
    {
        return fmt::format(R"({{"version": "{}", "assets": {{{}}}}})", version, asset);
    }
    std::string entry(char const* key = "linux-x86_64") const
    {
        return fmt::format(R"("{}": {{"url": "{}", "sha256": "{}"}})", key, m_server.https("/files/app.tar.gz"), std::string(64, 'a'));
    }

    UpdateServer m_server;
};

TEST_F(Check, OffersOnlyAStrictlyNewerReleaseForThisMachine)
{
    struct Case {
        char const* name;
        char const* current;
        std::string body;
        // The offered version, "none", or the error's text.
        std::string answer;
    };
    std::string const big(1'048'577 - manifest("9.0.0", entry()).size(), ' ');
    std::vector<Case> const cases {
        { "newer", "1.0.0", manifest("1.2.0", entry()), "1.2.0" },
        { "equal", "1.2.0", manifest("1.2.0", entry()), "none" },
        { "older", "1.3.0", manifest("1.2.0", entry()), "none" },
        { "rc of the running", "1.0.0", manifest("1.0.0-rc.1", entry()), "none" },
        { "newer build", "1.0.0+1", manifest("1.0.0+2", entry()), "1.0.0+2" },
        { "extra members", "1.0.0",
            R"({"version": "2.0.0", "x": 1, "x": [2], "assets": {"win": {"url": "u", "sha256": "s", "y": 1}, )" + entry() + "}}",
            "" },
        { "leading v", "1.0.0", manifest("v1.2.0", entry()),
            "the update manifest is not valid: \"v1.2.0\" is not a semantic version" },
        { "no entry for this machine, even when older", "9.0.0", manifest("1.2.0", entry("linux-aarch64")),
            "release 1.2.0 has no build for linux-x86_64" },
        { "not JSON", "1.0.0", "{\"version\": \"2.0.0\",", "the update manifest is not valid: the text is not one JSON value" },
        { "two values", "1.0.0", manifest("2.0.0", entry()) + " {}", "the update manifest is not valid: the text is not one JSON value" },
        { "version twice", "1.0.0", R"({"version": "2.0.0", "version": "3.0.0", "assets": {)" + entry() + "}}",
            "the update manifest is not valid: the member \"version\" occurs twice" },
        { "url twice", "1.0.0", manifest("2.0.0", R"("linux-x86_64": {"url": "https://a/b", "url": "https://a/c", "sha256": "s"})"),
            "the update manifest is not valid: the member \"url\" occurs twice" },
        { "a platform twice counts with its last value", "1.0.0",
            manifest("2.0.0", R"("linux-x86_64": {"url": "http://example.org/x", "sha256": "s"}, )" + entry()), "2.0.0" },
        { "version a number", "1.0.0", R"({"version": 2, "assets": {}})",
            "the update manifest is not valid: \"version\" of the manifest is not a string" },
        { "assets an array", "1.0.0", R"({"version": "2.0.0", "assets": []})",
            "the update manifest is not valid: \"assets\" of the manifest is not an object" },
        { "sha256 missing", "1.0.0", manifest("2.0.0", R"("linux-x86_64": {"url": "https://a/b"})"),
            "the update manifest is not valid: the asset \"linux-x86_64\" has no \"sha256\"" },
        { "not UTF-8", "1.0.0", manifest("2.0.0", entry()).insert(2, "\xff"), "cannot read the update manifest: the body is not UTF-8" },
        { "one byte over a mebibyte", "1.0.0", manifest("9.0.0", entry()) + big,
            "cannot read the update manifest: the body is longer than 1048576 bytes" },
        { "a mebibyte", "1.0.0", manifest("9.0.0", entry()) + big.substr(1), "9.0.0" },
        { "plain http file on a public host", "1.0.0",
            manifest("2.0.0", R"("linux-x86_64": {"url": "http://example.org/app.tar.gz", "sha256": "s"})"),
            "http://example.org/app.tar.gz is not https" },
    };
    int n = 0;
    for (auto const& [name, current, body, answer] : cases) {
        SCOPED_TRACE(name);
        auto offered = check(version(current), serve(fmt::format("m{}.json", ++n), body), m_server.options());
        auto text = !offered ? offered.error().text() : *offered ? (*offered)->version.text()
                                                                 : "none";
        EXPECT_EQ(text, answer.empty() ? "2.0.0" : answer);
        if (offered && *offered) {
            EXPECT_EQ((*offered)->url, m_server.https("/files/app.tar.gz"));
            EXPECT_EQ((*offered)->sha256, std::string(64, 'a'));
        }
    }
    auto const& log = MemoryLog::install();
    auto host = "127.0.0.1";
    EXPECT_TRUE(log.contains(fmt::format("update check: asking {}", host)));
    EXPECT_TRUE(log.contains(fmt::format("update check: {} offers 1.2.0", host)));
    EXPECT_TRUE(log.contains(fmt::format("update check: {} has nothing newer than 1.2.0", host)));
    EXPECT_TRUE(log.contains(fmt::format("update check: {} failed: release 1.2.0 has no build for linux-x86_64", host)));
}

TEST_F(Check, FollowsRedirectsByTheRuleAndNeverToThisComputerFromOutside)
{
    auto body = manifest("2.0.0", entry());
    auto target = serve("m.json", body);
    auto to = [](std::string const& url) {
        std::string out;
        for (unsigned char c : url)
            out += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
        return out;
    };
    auto https = [&](std::string const& path) { return m_server.https(path); };
    auto plain = fmt::format("http://updates.test:{}/files/m.json", m_server.https_port());
    struct Case {
        char const* name;
        std::string url;
        std::string answer; // "2.0.0" or the error's text
    };
    std::vector<Case> const cases {
        { "five redirects", https("/chain/5"), "the update manifest is not valid: the text is not one JSON value" },
        { "six redirects", https("/chain/6"), "too many redirects" },
        { "a location with a control byte", https("/location?hex=2f66696c65732f01"),
            https("/location") + " redirects without a location" },
        { "a 301 without location", https("/redirect?status=301"), https("/redirect") + " redirects without a location" },
        { "a 304", https("/redirect?status=304&to=%2Ffiles%2Fm.json"), "2.0.0" },
        { "a path joins the same server", https("/redirect?to=%2Ffiles%2Fm.json"), "2.0.0" },
        { "a relative reference", https("/redirect?to=files%2Fm.json"), "files/m.json has no host" },
        { "to http on a public host", m_server.named("/redirect?to=" + to(plain)), plain + " is not https" },
        { "a public name to http on 127.0.0.1", m_server.named("/redirect?to=" + to(m_server.http("/files/m.json"))),
            m_server.named("/redirect") + " redirects to this computer" },
        { "a public name to https on localhost", m_server.named("/redirect?to=" + to(target)),
            m_server.named("/redirect") + " redirects to this computer" },
        { "loopback to loopback over plain http", m_server.http("/redirect?to=" + to(m_server.http("/files/m.json"))), "2.0.0" },
        { "the test name itself", m_server.named("/files/m.json"), "2.0.0" },
        { "credentials on the way", https("/redirect?to=" + to("https://me:hunter2@127.0.0.1/x?k=hunter2")),
            "https://***@127.0.0.1/x carries credentials" },
        { "a 404", https("/status/404"), "cannot fetch " + https("/status/404") + ": the server answered with status 404" },
        { "a 503", https("/status/503?key=hunter2"), "cannot fetch " + https("/status/503") + ": the server answered with status 503" },
    };
    for (auto const& [name, url, answer] : cases) {
        SCOPED_TRACE(name);
        auto offered = check(version("1.0.0"), url, m_server.options());
        auto text = !offered ? offered.error().text() : *offered ? (*offered)->version.text()
                                                                 : "none";
        EXPECT_EQ(text, answer);
    }
    EXPECT_THAT(m_server.requests(), HasSubstr("https /chain/1\nhttps /chain/0\n"));
    EXPECT_THAT(m_server.requests(), HasSubstr("https /redirect?to=%2Ffiles%2Fm.json\nhttps /files/m.json\n"));

    // Answers that are no HTTP, and a server this client does not trust: checks stay on.
    for (auto const& [url, options, cause] : std::initializer_list<std::tuple<std::string, ClientOptions, std::string>> {
             { https("/garbage"), m_server.options(), "" },
             { target, ClientOptions {}, "SSL certificate problem" },
             { m_server.named("/files/m.json"), ClientOptions { m_server.ca(), {} }, "" },
         }) {
        auto offered = check(version("1.0.0"), url, options);
        ASSERT_FALSE(offered) << url;
        EXPECT_THAT(offered.error().text(), HasSubstr("cannot fetch " + shown_url(url) + ": " + cause));
    }

    auto with_password = check(version("1.0.0"), "https://me:hunter2@127.0.0.1:1/m.json?token=hunter2", m_server.options());
    EXPECT_EQ(with_password.error().text(), "https://***@127.0.0.1:1/m.json carries credentials");
    for (auto const& message : MemoryLog::install().messages())
        EXPECT_THAT(message, ::testing::Not(HasSubstr("hunter2")));
}

TEST_F(Check, FindsTheManifestInTheLatestRelease)
{
    struct Case {
        char const* name;
        std::string body;
        std::string answer;
    };
    std::vector<Case> const cases {
        { "the first of two", R"({"tag_name": "v2", "x": 1, "assets": [{"name": "a.json", "browser_download_url": "u0"},
            {"name": "ulvo-table.json", "browser_download_url": "u1", "size": 3}, {"name": "ulvo-table.json", "browser_download_url": "u2"}]})",
            "u1" },
        { "none of the name", R"({"tag_name": "v2", "assets": [{"name": "Ulvo-table.json", "browser_download_url": "u"}]})",
            "release v2 has no ulvo-table.json" },
        { "an asset without url", R"({"tag_name": "v2", "assets": [{"name": "ulvo-table.json"}]})",
            "the latest release is not valid: asset 0 has no \"browser_download_url\"" },
        { "name twice", R"({"tag_name": "v2", "assets": [{"name": "a", "name": "ulvo-table.json", "browser_download_url": "u"}]})",
            "the latest release is not valid: the member \"name\" occurs twice" },
        { "tag a number", R"({"tag_name": 2, "assets": []})", "the latest release is not valid: \"tag_name\" of the release is not a string" },
        { "too long", std::string(1'048'577, ' '), "cannot read the latest release: the body is longer than 1048576 bytes" },
    };
    int n = 0;
    for (auto const& [name, body, answer] : cases) {
        SCOPED_TRACE(name);
        auto found = manifest_location(serve(fmt::format("latest{}.json", ++n), body), "ulvo-table.json", m_server.options());
        EXPECT_EQ(found ? *found : found.error().text(), answer);
    }
}

}
}
