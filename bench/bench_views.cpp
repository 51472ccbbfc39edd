// The image views on a 6000 × 4000 picture in a 1200 × 860 view, on the offscreen
// platform, each step measured through to the painted screen: one brush dab of the
// mask editor, one pan step, one wheel step (reduced and magnified), a new blend
// share and the start of editing (fit and 1:1). Each
// "ratio" counter is the step's time over a plain copy of the visible area
// (1200 × 860 pixels) measured in the same run; times are the thread's CPU time.
//   build/bin/bench_views [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "image/isb.h"
#include "views/zdimage.h"

namespace velmora {
namespace {

// The machine may be shared: times are this thread's CPU time (painting runs on it).
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

constexpr int kWidth = 6000, kHeight = 4000, kViewW = 1200, kViewH = 860;

TMBitmap Picture() {
  TMBitmap b(kWidth, kHeight, TPixelFormat::pf24bit);
  std::uint32_t seed = 12345;
  for (int y = 0; y < kHeight; ++y) {
    std::uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < kWidth * 3; ++x) {
      seed = seed * 1664525u + 1013904223u;
      p[x] = static_cast<std::uint8_t>(((x / 3 + y) & 255) ^ (seed >> 28));
    }
  }
  b.Changed();
  return b;
}

struct Fixture {
  TMBitmap picture = Picture();
  std::unique_ptr<TZDImage> view;
  double copySeconds = 0;

  Fixture() {
    view = std::make_unique<TZDImage>();
    view->setObjectName("MIBench");
    view->SetDesign(TMVclDesign::mvNone);
    view->SetMargins(0, 0);
    view->resize(kViewW, kViewH);
    view->SetPicture(picture);
    view->SetCleanCopy(picture);
    view->CreateMaskLayer(0);
    view->ShowBlended();
    view->show();
    QApplication::processEvents();
    copySeconds = CopyVisibleArea();
  }

  // The baseline: the visible area's bytes copied row by row, best of 20.
  double CopyVisibleArea() const {
    std::vector<std::uint8_t> target(static_cast<std::size_t>(kViewW) * 3 * kViewH);
    double best = 1e9;
    for (int round = 0; round < 20; ++round) {
      const double start = CpuSeconds();
      for (int y = 0; y < kViewH; ++y)
        std::memcpy(target.data() + static_cast<std::size_t>(y) * kViewW * 3,
                    picture.ScanLine(y + 1000) + 3000, static_cast<std::size_t>(kViewW) * 3);
      benchmark::DoNotOptimize(target.data());
      best = std::min(best, CpuSeconds() - start);
    }
    return best;
  }
};

Fixture& F() {
  static Fixture f;
  return f;
}

void Ratio(benchmark::State& state, double seconds) {
  state.counters["copy_us"] = F().copySeconds * 1e6;
  state.counters["ratio"] =
      benchmark::Counter(seconds / F().copySeconds / static_cast<double>(state.iterations()));
}

void Timed(benchmark::State& state, const std::function<void(int)>& step) {
  double total = 0;
  int i = 0;
  for (auto _ : state) {
    const double start = CpuSeconds();
    step(i++);
    QApplication::processEvents();  // paints what the step invalidated
    const double s = CpuSeconds() - start;
    state.SetIterationTime(s);
    total += s;
  }
  Ratio(state, total);
}

void Send(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent e(type, p, w->mapToGlobal(p), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

void BM_CopyVisibleArea(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(F().CopyVisibleArea());
  Ratio(state, F().copySeconds * static_cast<double>(state.iterations()));
}

// A brush stroke at fit zoom and at 1:1: every step one dab of radius 20.
void BM_BrushDab(benchmark::State& state) {
  TZDImage& v = *F().view;
  v.SetZoom(state.range(0) == 0 ? 0 : 1);
  v.StartEditing(20, false);
  QApplication::processEvents();
  Send(&v, QEvent::MouseButtonPress, QPoint(300, 300), Qt::LeftButton, Qt::LeftButton);
  Timed(state, [&](int i) {
    Send(&v, QEvent::MouseMove, QPoint(300 + (i * 7) % 600, 300 + (i * 3) % 300), Qt::NoButton,
         Qt::LeftButton);
  });
  Send(&v, QEvent::MouseButtonRelease, QPoint(300, 300), Qt::LeftButton, Qt::NoButton);
  v.StopEditing(true);
}

// A pan step of 3 image pixels at fit, at 1:1 and at zoom 3.
void BM_PanStep(benchmark::State& state) {
  TZDImage& v = *F().view;
  const double zoom = state.range(0) == 0 ? 0 : static_cast<double>(state.range(0));
  v.SetZoom(zoom);
  QApplication::processEvents();
  Timed(state, [&](int i) { v.SetXPan(i % 2 ? 3 : -3); });
}

// A wheel step: between the fit ladder steps (the reduced copy is rebuilt) or
// between zoom 2 and 3 (only the visible part is magnified).
void BM_WheelStep(benchmark::State& state) {
  TZDImage& v = *F().view;
  const bool magnified = state.range(0) == 1;
  v.SetZoom(magnified ? 2 : 0.25);
  QApplication::processEvents();
  Timed(state, [&](int i) {
    const bool in = i % 2 == 0;
    QWheelEvent e(QPointF(600, 430), v.mapToGlobal(QPointF(600, 430)), QPoint(), QPoint(0, in ? 120 : -120),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&v, &e);
  });
}

// A new blend share while editing, at fit and at 1:1: only what is shown is blended.
void BM_MergePercent(benchmark::State& state) {
  TZDImage& v = *F().view;
  v.SetZoom(state.range(0) == 0 ? 0 : 1);
  v.StartEditing(20, false);
  QApplication::processEvents();
  Timed(state, [&](int i) { v.SetMergePercent(i % 2 ? 40 : 60); });
  v.StopEditing(true);
}

// Editing starts as the mask page opens it: the picture becomes the clean copy
// with the mask blended over it, then the brush is set up.
void BM_StartEditing(benchmark::State& state) {
  TZDImage& v = *F().view;
  v.SetZoom(state.range(0) == 0 ? 0 : 1);
  QApplication::processEvents();
  Timed(state, [&](int) {
    v.StopEditing(true);
    v.ShowBlended();
    v.StartEditing(20, false);
  });
  v.StopEditing(true);
}

BENCHMARK(BM_CopyVisibleArea)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BrushDab)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanStep)->Arg(0)->Arg(1)->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WheelStep)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergePercent)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartEditing)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  velmora::F().view.reset();
  return 0;
}
