/*
 * Runs one piece of work at a time on a std::thread and brings its outcome back to the GUI thread
 * through queued calls. Start launches the worker, whose Report callback stores the latest caption
 * and fraction, posts at most one pending delivery and returns whether a stop was asked for. When
 * the work returns or throws, Finish runs on the GUI thread, joins the worker and hands any
 * exception to Done. AskOnGuiThread lets the worker block on a GUI call, released by the answer or
 * by the destructor.
 */
#include "app/run_controller.h"

#include <QCoreApplication>
#include <QThread>
#include <memory>
#include <utility>

namespace velmora {

RunController::RunController(QObject* parent) : QObject(parent) {}

RunController::~RunController() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so a worker waiting in AskOnGuiThread sees it when woken; stop_ then
    // ends the work at its next report before the join.
    abandoned_ = true;
  }
  stop_ = true;
  answered_.notify_all();
  if (worker_.joinable()) worker_.join();
}

bool RunController::OnGuiThread() const { return QThread::currentThread() == thread(); }

bool RunController::Start(Work work, Done done) {
  // A second Start while a run is active is refused, not queued.
  if (running_) return false;
  // A worker that ended leaves its thread to be joined by Finish; one still
  // joinable here belongs to a Done that started the next run.
  if (worker_.joinable()) worker_.join();
  running_ = true;
  stop_ = false;
  done_ = std::move(done);
  {
    std::lock_guard lock(mutex_);
    progressPosted_ = false;
  }
  worker_ = std::thread([this, work = std::move(work)] {
    std::exception_ptr error;
    try {
      work([this](const std::string& caption, double fraction) { return Report(caption, fraction); },
           interaction_);
    } catch (...) {
      error = std::current_exception();
    }
    // Queued to this object's thread, so Finish and Done always run on the GUI thread, carrying
    // the exception if one was caught.
    QMetaObject::invokeMethod(
        this, [this, error] { Finish(error); }, Qt::QueuedConnection);
  });
  return true;
}

void RunController::Stop() { stop_ = true; }

bool RunController::Report(const std::string& caption, double fraction) {
  {
    std::lock_guard lock(mutex_);
    caption_ = caption;
    fraction_ = fraction;
    // Coalesces reports: any number between two deliveries give one delivery with the latest
    // caption and fraction.
    if (!progressPosted_) {
      progressPosted_ = true;
      QMetaObject::invokeMethod(
          this, [this] { DeliverProgress(); }, Qt::QueuedConnection);
    }
  }
  return stop_.load();
}

void RunController::DeliverProgress() {
  QString caption;
  double fraction = 0;
  {
    std::lock_guard lock(mutex_);
    caption = QString::fromStdString(caption_);
    fraction = fraction_;
    // Cleared under the lock so the next report posts a new delivery.
    progressPosted_ = false;
  }
  // The end of the work says itself through Done; a late report must not show a bar again.
  if (!running_) return;
  emit ProgressReported(caption, static_cast<float>(fraction));
}

void RunController::Finish(std::exception_ptr error) {
  if (worker_.joinable()) worker_.join();
  // Done is taken out and running_ cleared before the call, so Done may start the next run.
  Done done = std::move(done_);
  done_ = nullptr;
  running_ = false;
  if (done) done(error);
}

int RunController::AskOnGuiThread(std::function<int()> call) {
  if (OnGuiThread()) return call();
  struct Answer {
    bool given = false;
    int value = -1;
  };
  auto answer = std::make_shared<Answer>();
  QMetaObject::invokeMethod(
      this,
      [this, answer, call = std::move(call)] {
        // Once a stop is asked, the GUI call is skipped and -1 is answered.
        const int value = stop_ ? -1 : call();
        std::lock_guard lock(mutex_);
        answer->value = value;
        answer->given = true;
        answered_.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(mutex_);
  // Returns -1 when the controller is being destroyed before an answer came.
  answered_.wait(lock, [&] { return answer->given || abandoned_; });
  return answer->given ? answer->value : -1;
}

int RunController::GuiInteraction::MsgBox(const std::string& title, const std::string& text,
                                          const std::vector<std::string>& buttons, MsgSound sound) {
  return owner_.AskOnGuiThread([=] { return Interaction().MsgBox(title, text, buttons, sound); });
}

void RunController::GuiInteraction::Beep() {
  owner_.AskOnGuiThread([] {
    Interaction().Beep();
    return 0;
  });
}

}  // namespace velmora
