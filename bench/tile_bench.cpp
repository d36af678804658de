// The engine's live side, timed: one 256 x 256 tile painted through the worker against the same
// tile painted by the engine in this process, and one keystroke to the snapshot that shows it.
// Each benchmark reports the median and the 95th percentile of its samples in microseconds.
//
// `TileThroughClient` is the program's own path (the pixels in memory shared with the worker);
// `TileThroughWorker` speaks raw frames and brings the pixels through the pipe, the path a worker
// without the shared memory takes.
//
// The engine runs in this process too, so the benchmarks run from inside its first poll, as every
// engine call must.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include <benchmark/benchmark.h>

#define LOK_USE_UNSTABLE_API
#include <LibreOfficeKit/LibreOfficeKit.h>

#include "framework/executor/executor.h"
#include "framework/executor/scheduler.h"
#include "framework/platform/loop_dispatcher.h"
#include "ipc/frame.h"
#include "ipc/payload.h"
#include "lok/client/child.h"
#include "lok/client/lok_client.h"
#include "lok/client/view_ops.h"
#include "lok/protocol/file_url.h"
#include "lok/protocol/snapshot_codec.h"
#include "lok/view/engine.h"
#include "lok/view/lok_view.h"
#include "lok/view/signal.h"
#include "lok/worker/ffi.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using ulvo_ipc::put_u64;

constexpr char const* ENGINE_DIR = "/usr/lib/libreoffice/program";
using ulvo_lok::protocol::FrameKind;
using ulvo_lok::protocol::kind_of;

fs::path g_scratch;
ulvo_lok::ffi::Document* g_local = nullptr;

fs::path make_scratch()
{
    std::string scratch = (fs::temp_directory_path() / "ulvo-tile-bench-XXXXXX").native();
    if (!::mkdtemp(scratch.data()))
        std::abort();
    return scratch;
}

std::string fixture_url(std::string_view name)
{
    auto copy = g_scratch / name;
    fs::copy_file(ULVO_SOURCE_DIR "/lok/tests/fixtures/one-cell.fods", copy, fs::copy_options::overwrite_existing);
    return ulvo_lok::protocol::path_to_file_url(copy.native());
}

void report(benchmark::State& state, std::vector<double> samples)
{
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    state.counters["median_us"] = samples[samples.size() / 2];
    state.counters["p95_us"] = samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
}

double micros_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// A worker with the fixture open, spoken to in frames.
class Worker {
public:
    Worker()
    {
        auto profile = g_scratch / "worker-profile";
        fs::create_directories(profile / "tmp");
        ulvo_lok::client::ChildProcess::Launch launch;
        launch.program = ULVO_BINARY_DIR "/bin/ulvo-lok-worker";
        launch.args = { ENGINE_DIR, profile.native() };
        launch.env = { { "SAL_LOK_OPTIONS", "unipoll:sc_print_twips_msgs" }, { "SAL_NOLOCK_PROFILE", "1" },
            { "SAL_DISABLESKIA", "1" }, { "SAL_FORCE_HIDPI_SCALING", "1" }, { "TMPDIR", (profile / "tmp").native() },
            { "ULVO_LOG", "warn" } };
        auto child = ulvo_lok::client::ChildProcess::spawn(launch);
        if (!child)
            std::abort();
        m_input = child->take_stdin();
        m_output = child->take_stdout();
        m_child.emplace(std::move(*child));
        m_writer.emplace(m_input.get());
        m_reader.emplace(m_output.get());
    }

    ~Worker()
    {
        m_input.reset();
        (void)m_child->wait();
    }

    // The document id, or none when this worker opens no documents.
    std::optional<std::uint64_t> open()
    {
        auto reply = request(FrameKind::Open, ulvo_ipc::put_text(ulvo_ipc::put_text({}, fixture_url("worker.fods")), ""));
        if (kind_of(reply) != FrameKind::ReplyOk)
            return std::nullopt;
        ulvo_ipc::PayloadReader reader(reply.payload);
        m_doc = reader.u64().value();
        return m_doc;
    }

    ulvo_ipc::Frame request(FrameKind kind, ulvo_ipc::Payload const& payload)
    {
        auto id = ++m_next_id;
        if (!ulvo_ipc::write_frame(*m_writer, wire(kind), id, payload))
            std::abort();
        for (;;) {
            auto frame = next();
            if (kind_of(frame) != FrameKind::Event)
                return frame;
        }
    }

    ulvo_ipc::Frame next()
    {
        auto frame = ulvo_ipc::read_frame(*m_reader, ulvo_ipc::FRAME_CAP);
        if (!frame || !*frame)
            std::abort();
        if (kind_of(**frame) == FrameKind::Event) {
            auto snapshot = ulvo_lok::protocol::decode_snapshot((*frame)->payload);
            if (snapshot && snapshot->doc == m_doc)
                m_formula = snapshot->sheet.cell_formula;
        }
        return std::move(**frame);
    }

    std::string const& formula() const { return m_formula; }
    std::uint64_t doc() const { return m_doc; }
    void send(FrameKind kind, ulvo_ipc::Payload const& payload)
    {
        if (!ulvo_ipc::write_frame(*m_writer, wire(kind), ++m_next_id, payload))
            std::abort();
    }

private:
    std::optional<ulvo_lok::client::ChildProcess> m_child;
    base::UniqueFd m_input;
    base::UniqueFd m_output;
    std::optional<ulvo_ipc::FdWriter> m_writer;
    std::optional<ulvo_ipc::FdReader> m_reader;
    std::uint64_t m_next_id { 0 };
    std::uint64_t m_doc { 0 };
    std::string m_formula;
};

ulvo_ipc::Payload tile_request(std::uint64_t doc)
{
    ulvo_ipc::Payload payload;
    for (std::uint64_t value : { doc, std::uint64_t { 0 }, std::uint64_t { 0 }, std::uint64_t { 3840 }, std::uint64_t { 3840 },
             std::uint64_t { 256 }, std::uint64_t { 256 } })
        payload = put_u64(std::move(payload), value);
    return payload;
}

void TileInProcess(benchmark::State& state)
{
    std::vector<std::uint8_t> buffer(256 * 256 * 4);
    std::vector<double> samples;
    auto* doc = g_local->raw();
    for (auto _ : state) {
        auto start = Clock::now();
        doc->pClass->paintTile(doc, buffer.data(), 256, 256, 0, 0, 3840, 3840);
        samples.push_back(micros_since(start));
        benchmark::DoNotOptimize(buffer.data());
    }
    report(state, std::move(samples));
}

// The pixels in the reply frame.
void TileThroughWorker(benchmark::State& state)
{
    Worker worker;
    auto doc = worker.open();
    if (!doc) {
        state.SkipWithError("the worker opens no documents");
        return;
    }
    auto payload = tile_request(*doc);
    std::vector<double> samples;
    for (auto _ : state) {
        auto start = Clock::now();
        auto reply = worker.request(FrameKind::PaintTile, payload);
        samples.push_back(micros_since(start));
        if (reply.payload.size() != 8 + 262144)
            state.SkipWithError("a tile of the wrong size");
    }
    report(state, std::move(samples));
}

double median_of(std::vector<double> samples)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// A client of its own worker with the fixture open.
struct ClientDoc {
    ulvo_lok::client::SharedClient shared;
    ulvo_lok::client::LokDoc doc;
};

std::optional<ClientDoc> open_through_client(std::string const& name)
{
    auto shared = ulvo_lok::client::LokClient::spawn(ENGINE_DIR, g_scratch / (name + "-profile"));
    if (!shared)
        return std::nullopt;
    auto copy = g_scratch / (name + ".fods");
    fs::copy_file(ULVO_SOURCE_DIR "/lok/tests/fixtures/one-cell.fods", copy, fs::copy_options::overwrite_existing);
    auto doc = (*shared)->lock()->open(copy, "");
    if (!doc)
        return std::nullopt;
    return ClientDoc { *shared, *doc };
}

// The same tile through the program's own client: its reader thread, the reply hand-off and the
// pixels as the caller gets them, in a slot of the shared memory the tile holds. Each round also paints it
// through a second client whose pixels come in the reply frame (the path of a worker without the
// shared memory), and in this process, so all three see the same load on a busy machine:
// `pipe_median_us` and `in_process_median_us` are theirs, `ratio` is this median over the
// in-process one.
void TileThroughClient(benchmark::State& state)
{
    auto shared = open_through_client("shared");
    auto piped = open_through_client("piped");
    if (!shared || !piped) {
        state.SkipWithError("no client with the fixture open");
        return;
    }
    auto shared_client = shared->shared->lock();
    auto piped_client = piped->shared->lock();
    piped_client->drop_shared_tiles();
    std::vector<std::uint8_t> local(256 * 256 * 4);
    auto* raw = g_local->raw();
    std::vector<double> samples;
    std::vector<double> pipe_samples;
    std::vector<double> local_samples;
    for (auto _ : state) {
        auto start = Clock::now();
        auto tile = shared->doc.paint_tile(*shared_client, 0, 0, 3840, 3840, 256, 256);
        samples.push_back(micros_since(start));
        if (!tile || tile->bytes().size() != 262144)
            state.SkipWithError("no tile of the right size");
        state.PauseTiming();
        start = Clock::now();
        tile = piped->doc.paint_tile(*piped_client, 0, 0, 3840, 3840, 256, 256);
        pipe_samples.push_back(micros_since(start));
        if (!tile || tile->bytes().size() != 262144)
            state.SkipWithError("no piped tile of the right size");
        start = Clock::now();
        raw->pClass->paintTile(raw, local.data(), 256, 256, 0, 0, 3840, 3840);
        local_samples.push_back(micros_since(start));
        state.ResumeTiming();
    }
    auto local_median = median_of(local_samples);
    state.counters["pipe_median_us"] = median_of(pipe_samples);
    state.counters["in_process_median_us"] = local_median;
    if (local_median > 0)
        state.counters["ratio"] = median_of(samples) / local_median;
    report(state, std::move(samples));
}

// The engine behind a lane, with the moments each paint began and ended on the lane's thread.
class TimedEngine final : public ulvo_lok::view::ViewEngine {
public:
    explicit TimedEngine(std::shared_ptr<ulvo_lok::view::ViewEngine> inner)
        : m_inner(std::move(inner))
    {
    }

    base::Result<ulvo_lok::client::Tile> paint_tile(ulvo_lok::view::TileKey key, std::uint32_t side) override
    {
        began = Clock::now();
        auto tile = m_inner->paint_tile(key, side);
        ended = Clock::now();
        return tile;
    }
    ulvo_lok::view::InputOutcome apply_input(ulvo_lok::view::ViewInput const& input) override { return m_inner->apply_input(input); }
    base::Result<ulvo_lok::view::SizeRead> read_size() override { return m_inner->read_size(); }

    // Written by the lane before it sends the result, read after the result is taken.
    std::atomic<Clock::time_point> began;
    std::atomic<Clock::time_point> ended;

private:
    std::shared_ptr<ulvo_lok::view::ViewEngine> m_inner;
};

double micros_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::micro>(to - from).count();
}

// What the view's result task does on the main thread, less the view: the latest result, and
// when it was taken.
struct Taken {
    std::optional<ulvo_lok::view::LaneResult> result;
    Clock::time_point at;
    bool ended { false };
};

ivra::Task<void> take_results(base::Receiver<ulvo_lok::view::LaneResult> results, std::shared_ptr<Taken> taken)
{
    auto signal = std::make_shared<ulvo_lok::view::Signal>();
    results.set_waker(signal->raiser());
    for (;;) {
        while (auto result = results.try_recv()) {
            taken->result = std::move(result);
            taken->at = Clock::now();
        }
        if (results.closed()) {
            taken->ended = true;
            co_return;
        }
        co_await signal->wait();
    }
}

// The same tile through a document view's lane: queued by the main thread, painted by the lane on a
// background thread through the client, and taken back on the main thread by a task of its event
// loop, woken as the window's loop is. `ratio` is its median over the in-process paint measured in
// the same rounds; the median goes in three parts: to the lane (queued until the lane's paint
// begins), through the client (the paint's own call: request, worker, reply), and back (until the
// result is taken).
void TileThroughLane(benchmark::State& state)
{
    auto opened = open_through_client("lane");
    if (!opened) {
        state.SkipWithError("no client with the fixture open");
        return;
    }
    using namespace ulvo_lok::view;
    auto dispatcher = std::make_shared<ivra::platform::LoopDispatcher>(2);
    auto scheduler = std::make_shared<ivra::PlatformScheduler>(dispatcher);
    ivra::BackgroundExecutor background(scheduler);
    ivra::ForegroundExecutor foreground(scheduler);
    auto [inputs, queued_inputs] = base::channel<QueuedInput>();
    auto [requests, queued_requests] = base::channel<TileRequest>();
    auto [results_out, results] = base::channel<LaneResult>();
    auto timed = std::make_shared<TimedEngine>(client_engine(opened->shared, opened->doc, nullptr));
    background.spawn(LokView::lane(timed, std::move(queued_inputs), std::move(queued_requests), std::move(results_out), scheduler)).detach();
    auto taken = std::make_shared<Taken>();
    foreground.spawn(take_results(std::move(results), taken)).detach();
    auto run_until = [&](auto done) {
        while (!done()) {
            dispatcher->run_ready();
            if (!done())
                dispatcher->wait(-1);
        }
    };
    std::vector<std::uint8_t> local(256 * 256 * 4);
    auto* raw = g_local->raw();
    std::vector<double> samples;
    std::vector<double> local_samples;
    std::vector<double> to_lane, through_client, back;
    for (auto _ : state) {
        taken->result.reset();
        auto start = Clock::now();
        requests.send(TileRequest { { 0, 0 }, 1, 1 });
        run_until([&] { return taken->result.has_value(); });
        samples.push_back(micros_between(start, taken->at));
        to_lane.push_back(micros_between(start, timed->began));
        through_client.push_back(micros_between(timed->began, timed->ended));
        back.push_back(micros_between(timed->ended, taken->at));
        auto const* tile = std::get_if<TileResult>(&*taken->result);
        if (!tile || !tile->tile || tile->tile->bytes().size() != 262144)
            state.SkipWithError("no tile of the right size");
        state.PauseTiming();
        start = Clock::now();
        raw->pClass->paintTile(raw, local.data(), 256, 256, 0, 0, 3840, 3840);
        local_samples.push_back(micros_since(start));
        state.ResumeTiming();
    }
    // The lane ends once its queues go, and the result task once the lane has.
    {
        auto gone_inputs = std::move(inputs);
        auto gone_requests = std::move(requests);
    }
    run_until([&] { return taken->ended; });
    dispatcher->close();
    auto local_median = median_of(local_samples);
    state.counters["in_process_median_us"] = local_median;
    state.counters["to_lane_median_us"] = median_of(std::move(to_lane));
    state.counters["client_median_us"] = median_of(std::move(through_client));
    state.counters["back_median_us"] = median_of(std::move(back));
    if (local_median > 0)
        state.counters["ratio"] = median_of(samples) / local_median;
    report(state, std::move(samples));
}

// One character typed into the cell being edited, until the snapshot whose formula shows it.
void KeystrokeToSnapshot(benchmark::State& state)
{
    Worker worker;
    auto doc = worker.open();
    if (!doc) {
        state.SkipWithError("the worker opens no documents");
        return;
    }
    std::vector<double> samples;
    std::string typed;
    for (auto _ : state) {
        typed += '1';
        auto start = Clock::now();
        worker.send(FrameKind::TextInput, ulvo_ipc::put_text(put_u64(put_u64({}, *doc), 0), "1"));
        worker.send(FrameKind::TextInput, ulvo_ipc::put_text(put_u64(put_u64({}, *doc), 2), ""));
        while (worker.formula() != typed)
            (void)worker.next();
        samples.push_back(micros_since(start));
    }
    report(state, std::move(samples));
}

BENCHMARK(TileInProcess)->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(TileThroughWorker)->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(TileThroughClient)->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(TileThroughLane)->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(KeystrokeToSnapshot)->Unit(benchmark::kMicrosecond)->Iterations(100);

int g_argc;
char** g_argv;
ulvo_lok::ffi::Office* g_office = nullptr;

int run_in_poll(void*, int)
{
    auto loaded = g_office->load_document(fixture_url("local.fods"), "{}");
    if (!loaded)
        std::abort();
    auto* doc = loaded->document.raw();
    doc->pClass->initializeForRendering(doc, nullptr);
    g_local = &loaded->document;
    benchmark::Initialize(&g_argc, g_argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    loaded->document.destroy();
    // A worker's engine may still be writing into its profile while it ends.
    std::error_code error;
    for (int attempt = 0; attempt < 50 && (fs::remove_all(g_scratch, error), error); ++attempt)
        ::usleep(100000);
    std::fflush(stdout);
    ::_exit(0);
}

void no_wake(void*) { }

}

int main(int argc, char** argv)
{
    g_argc = argc;
    g_argv = argv;
    g_scratch = make_scratch();
    auto profile = g_scratch / "local-profile";
    fs::create_directories(profile / "tmp");
    ::setenv("ULVO_LOK_WORKER", ULVO_BINARY_DIR "/bin/ulvo-lok-worker", 0);
    ::setenv("SAL_LOK_OPTIONS", "unipoll:sc_print_twips_msgs", 1);
    ::setenv("SAL_NOLOCK_PROFILE", "1", 1);
    ::setenv("SAL_DISABLESKIA", "1", 1);
    ::setenv("TMPDIR", (profile / "tmp").c_str(), 1);
    auto office = ulvo_lok::ffi::lok_load(ENGINE_DIR, ulvo_lok::protocol::path_to_file_url(profile.native()));
    if (!office)
        return 1;
    g_office = &*office;
    static char loop_data;
    office->run_loop(run_in_poll, no_wake, &loop_data);
    return 1;
}
