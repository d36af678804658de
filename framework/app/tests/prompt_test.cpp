/*
 * Checks that a main-thread task can await a file prompt and that paths, a cancel, an error and a
 * vanished sender each reach it as their own outcome. One test goes through the App and the
 * fixture platform's scripted answers; the others wrap the receiver of a chooser that answers from
 * a thread. In each, the task stores its result in a local `seen`, read after the dispatcher has
 * run.
 */
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/app/tests/app_fixture.h"

namespace ivra {
namespace {

using testing::AppFixture;
namespace fs = std::filesystem;

// Folds the outcomes of an answer into one string. The error is ruled out first, because the
// optional inside can be reached only then; several paths are joined by single spaces.
std::string describe(base::PathsAnswer const& answer)
{
    if (!answer)
        return "error: " + answer.error().text();
    if (!*answer)
        return "cancelled";
    std::string out;
    for (auto const& path : **answer)
        out += (out.empty() ? "" : " ") + path.string();
    return out;
}

// Each prompt is awaited in a main-thread task, the way the office's Open command waits for it.
TEST(PathPrompts, ATaskAwaitsTheScriptedAnswerWhetherItCameBeforeOrAfterTheQuestion)
{
    struct Case {
        char const* name;
        bool script_first;
        base::PathsAnswer answer;
        std::string expected;
    };
    std::vector<Case> cases {
        { "paths, scripted first", true, std::vector<fs::path> { "/a/b.ods", "/c.xlsx" }, "/a/b.ods /c.xlsx" },
        { "paths, scripted later", false, std::vector<fs::path> { "/d.fods" }, "/d.fods" },
        { "a cancel", false, std::nullopt, "cancelled" },
        { "an error", true, base::Error::other("no portal"), "error: no portal" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture fx;
        if (c.script_first)
            fx.platform->script_paths_answer(c.answer);
        std::optional<std::string> seen;
        auto task = fx.update([&](App& app) {
            auto answer = app.prompt_for_paths({ .files = true, .folders = false, .several = true, .prompt = "Pick" });
            return app.foreground_executor().spawn([&seen, answer = std::move(answer)]() mutable -> Task<void> {
                seen = describe(co_await std::move(answer));
            });
        });
        // With the answer scripted first the task finishes in this run; otherwise it parks at the
        // co_await with `seen` still empty, and the second run below resumes it.
        fx.dispatcher->run_until_parked();
        if (!c.script_first) {
            EXPECT_FALSE(seen) << "the task went on before any answer";
            fx.platform->script_paths_answer(c.answer);
            fx.dispatcher->run_until_parked();
        }
        EXPECT_EQ(seen, c.expected);
        ASSERT_EQ(fx.platform->paths_questions().size(), 1u);
        auto const& asked = fx.platform->paths_questions()[0];
        EXPECT_TRUE(asked.files && !asked.folders && asked.several);
        EXPECT_EQ(asked.prompt, "Pick");
    }
}

// A panel whose answer comes from another thread, as the desktop portal's does.
class ThreadedChooser final : public base::FileChooser {
public:
    // Read when choose_paths starts its thread, so set it before that call.
    bool drop_unanswered { false };
    base::OneShotReceiver<base::PathsAnswer> choose_paths(base::PathsQuestion) override
    {
        auto [sender, receiver] = base::one_shot<base::PathsAnswer>();
        // Joined before the receiver is returned, so by then the answer is sent, or the unused
        // sender is destroyed along with the closure.
        std::thread([sender = std::move(sender), drop = drop_unanswered]() mutable {
            if (!drop)
                (void)std::move(sender).send(std::vector<fs::path> { "/from/thread.ods" });
        }).join();
        // A structured binding is not moved implicitly on return.
        return std::move(receiver);
    }
    base::OneShotReceiver<base::NewPathAnswer> choose_new_path(std::optional<fs::path> folder, std::string name) override
    {
        auto [sender, receiver] = base::one_shot<base::NewPathAnswer>();
        // Detached, so it may still run after this call returns and owns all it uses: the sender
        // and a path built beforehand. Without a folder, the name Book.xlsx gives /Book.xlsx.
        std::thread([sender = std::move(sender), path = folder.value_or("/") / name]() mutable {
            (void)std::move(sender).send(path);
        }).detach();
        return std::move(receiver);
    }
};

TEST(PathPrompts, APanelThatGoesWithoutAnsweringReadsAsACancelledChannel)
{
    for (bool drop : { false, true }) {
        SCOPED_TRACE(drop ? "dropped" : "answered");
        ThreadedChooser chooser;
        chooser.drop_unanswered = drop;
        AppFixture fx;
        std::optional<std::string> seen;
        auto task = fx.update([&](App& app) {
            return app.foreground_executor().spawn([&seen, answer = PromptAnswer<base::PathsAnswer>(chooser.choose_paths({}))]() mutable -> Task<void> {
                seen = describe(co_await std::move(answer));
            });
        });
        fx.dispatcher->run_until_parked();
        EXPECT_EQ(seen, drop ? "error: oneshot canceled" : "/from/thread.ods");
    }
}

TEST(PathPrompts, TheSavePanelsAnswerArrivesFromItsThreadInTheAwaitingTask)
{
    ThreadedChooser chooser;
    AppFixture fx;
    std::optional<base::NewPathAnswer> seen;
    auto task = fx.update([&](App& app) {
        return app.foreground_executor().spawn([&seen, answer = PromptAnswer<base::NewPathAnswer>(chooser.choose_new_path(fs::path("/home/u"), "Book.xlsx"))]() mutable -> Task<void> {
            seen = co_await std::move(answer);
        });
    });
    // The detached thread may send at any moment, even once the dispatcher has run out of work, so
    // this waits for the result itself instead of for a parked dispatcher.
    fx.dispatcher->run_until([&] { return seen.has_value(); });
    // Three layers to pass: the task finished, no error came, and a path was chosen.
    ASSERT_TRUE(seen && *seen && **seen);
    EXPECT_EQ(***seen, "/home/u/Book.xlsx");
}

}
}
