#pragma once
// The regions page: the mask with region numbers on the left, the result on the
// right, and one region's histogram, curve, shifts and channels. The logic is
// the workflow's RegionPanel (the same that velmora-cli --correct drives); this
// binds its values to the controls.
#include <QLabel>
#include <QObject>
#include <QTimer>
#include <memory>

#include "app/run_controller.h"
#include "kit/buttons.h"
#include "kit/edit.h"
#include "kit/menus.h"
#include "kit/progress_bar.h"
#include "kit/slider.h"
#include "views/region_histogram.h"
#include "views/zdimage.h"
#include "workflow/document.h"
#include "workflow/enhancement_run.h"
#include "workflow/region_panel.h"

namespace velmora {

class RegionsPage : public QObject {
  Q_OBJECT
 public:
  // What the page needs of the window.
  class Host {
   public:
    virtual Document& Doc() = 0;
    virtual TZDImage* MI1() const = 0;  // the left view, which shows the numbered mask
    virtual TZDImage* MI2() const = 0;  // the right view, which shows the result
    virtual void ShowStoredImage(TZDImage* view, const std::string& name) = 0;
    virtual bool Running() const = 0;
    virtual bool RunGuarded(RunController::Work work, std::function<void(bool ok)> done,
                            WindowState as = WindowState::Running) = 0;
    virtual RunController& Runs() = 0;

   protected:
    ~Host() = default;
  };

  RegionsPage(Host& host, QWidget* page);
  ~RegionsPage() override;

  // The page button: checks the mask and the regions (raising the reason) and
  // prepares the views; false when nothing opened.
  bool Open();
  // Leaving the page or a new start: the labels go and the original comes back.
  void Leave(bool pageShowing);
  // A double-click in the source view at this image point.
  void MaskDoubleClicked(TPoint imagePoint);

  RegionPanel* Panel() const { return panel_.get(); }
  TMSlider* HiShift() const { return hi_; }
  TMSlider* LoShift() const { return lo_; }
  TMSlider* Percent() const { return perc_; }
  TMButton* Channel(int channel) const { return channels_[channel]; }
  TMButton* ResetButton() const { return reset_; }
  TMButton* ResetAllButton() const { return resetAll_; }
  TRegionHistogramView* Histogram() const { return histo_; }
  QLabel* CountLabel() const { return count_; }
  TMToolButton* RegionButton() const { return rgn_; }
  QTimer& Timer() { return timer_; }

 private:
  TMSlider* AddSlider(QWidget* page, const QString& title, int y, double min, double max, double value);
  void Sync();
  void Redraw();
  void RebuildMenu();

  Host& host_;
  std::unique_ptr<RegionPanel> panel_;
  TRegionHistogramView* histo_;
  QLabel* count_;
  TMToolBar* bar_;
  TMToolButton* rgn_;
  TMContextmenu* menu_;
  TMSlider *hi_, *lo_, *perc_;
  TMButton* channels_[3];
  TMButton *reset_, *resetAll_;
  QTimer timer_;
  bool syncing_ = false;
};

}  // namespace velmora
