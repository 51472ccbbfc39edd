#pragma once
// Long work — a run, a re-run, apply mask, a region correction, the batch — goes
// to one worker thread at a time, so the window keeps painting, panning and
// zooming while it goes on. Progress, questions to the user and the end come
// back to the GUI thread through queued calls; the GUI thread never waits for
// the worker except when the controller is destroyed.
#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "support/message_box.h"
#include "support/progress.h"

namespace velmora {

// What the window is doing. Its commands follow from it in one place
// (TMainForm::UpdateCommands): while work goes on, nothing that the work reads
// can be changed.
enum class WindowState {
  Idle,
  Running,  // a run, a re-run, apply mask or a region correction on the worker
  Batch,    // the batch on the worker; its own two pages may be swapped
  Closing,  // the window has accepted its close
};

class RunController : public QObject {
  Q_OBJECT
 public:
  // The work gets a progress report that answers true once a stop was asked for,
  // and an interaction whose questions are asked on the GUI thread.
  using Work = std::function<void(const Progress& progress, UserInteraction& ui)>;
  // On the GUI thread after the worker has ended; `error` is what the work threw.
  using Done = std::function<void(std::exception_ptr error)>;

  explicit RunController(QObject* parent = nullptr);
  ~RunController() override;
  RunController(const RunController&) = delete;
  RunController& operator=(const RunController&) = delete;

  // False (and nothing starts) while another work is going on.
  bool Start(Work work, Done done);
  // From the start until its Done has returned.
  bool Running() const { return running_; }
  // The work stops at its next progress report; a question then asked answers -1.
  void Stop();
  bool StopRequested() const { return stop_.load(); }

  // The interaction the work gets; usable from either thread.
  UserInteraction& WorkerInteraction() { return interaction_; }

 signals:
  // The latest report; reports that come faster than the GUI thread takes them
  // are merged into the newest.
  void ProgressReported(const QString& caption, float fraction);

 private:
  class GuiInteraction : public UserInteraction {
   public:
    explicit GuiInteraction(RunController& owner) : owner_(owner) {}
    int MsgBox(const std::string& title, const std::string& text, const std::vector<std::string>& buttons,
               MsgSound sound) override;
    void Beep() override;

   private:
    RunController& owner_;
  };

  bool Report(const std::string& caption, double fraction);
  void DeliverProgress();
  // Runs `call` on the GUI thread and waits for it; -1 when the wait was given up.
  int AskOnGuiThread(std::function<int()> call);
  void Finish(std::exception_ptr error);
  bool OnGuiThread() const;

  std::thread worker_;
  Done done_;
  bool running_ = false;
  std::atomic<bool> stop_{false};
  GuiInteraction interaction_{*this};

  std::mutex mutex_;
  std::condition_variable answered_;
  bool abandoned_ = false;  // the controller is going: no question waits for an answer
  std::string caption_;
  double fraction_ = 0;
  bool progressPosted_ = false;
};

}  // namespace velmora
