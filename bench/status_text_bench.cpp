// The status area's text from the engine's state: `formula_error_text` on a formula error (matched
// whole), on a figures text of five labelled figures and on a long text with no label, in the
// second catalog. Goals: at most 1 us per call; the status text a frame at most 50 us.
//
// Usage: status_text_bench [batches, default 200].
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/percentiles.h"
#include "framework/app/tests/app_fixture.h"
#include "table/figures.h"
#include "table/i18n/tables.h"
#include "ui/i18n/catalog.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int CALLS = 1000;

}

int main(int argc, char** argv)
{
    int batches = argc > 1 ? std::atoi(argv[1]) : 200;
    ivra::testing::AppFixture fixture;
    std::string const unlabelled = "Total; " + std::string(200, 'x') + "; 1=2: 3; more; " + std::string(200, 'y');
    struct Case {
        char const* what;
        std::string state;
    };
    std::vector<Case> const cases {
        { "a formula error", "Error: Circular reference" },
        { "five figures", "Average: 12.5; Count: 4; Sum: 50; Max: 20; Min: 5" },
        { "a text of 430 bytes without labels", unlabelled },
    };
    fixture.update([&](ivra::App& app) {
        ulvo_ui::i18n::build_catalog("zh-CN", app, { ulvo_table::i18n::en_us(), ulvo_table::i18n::zh_cn() });
        for (auto const& c : cases) {
            std::vector<double> per_call;
            std::size_t kept = 0;
            for (int batch = 0; batch < batches; ++batch) {
                auto start = Clock::now();
                for (int call = 0; call < CALLS; ++call)
                    kept += ulvo_table::figures::formula_error_text(c.state, app).size();
                per_call.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() / CALLS);
            }
            std::printf("%-36s median %.3f us p95 %.3f us a call (goal 1 us; a frame's one call goal 50 us) [%zu]\n", c.what,
                bench::percentile(per_call, 0.5), bench::percentile(per_call, 0.95), kept % 10);
        }
        return 0;
    });
}
