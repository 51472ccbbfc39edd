#pragma once
// The mask editor page: the right view becomes the editor of the region mask,
// blended over the original; brush and fill tools, the draw colour, and the
// hints and position readout that follow the mouse and the modifier keys.
#include <QColorDialog>
#include <QLabel>
#include <QObject>

#include "kit/buttons.h"
#include "kit/colors.h"
#include "kit/edit.h"
#include "kit/slider.h"
#include "views/zdimage.h"
#include "workflow/document.h"
#include "workflow/enhancement_run.h"

namespace velmora {

class MaskPage : public QObject {
  Q_OBJECT
 public:
  // What the page needs of the window.
  class Host {
   public:
    virtual Document& Doc() = 0;
    virtual TZDImage* MI2() const = 0;   // the right view, which edits the mask
    virtual TMEdit* EdStat() const = 0;  // the status line
    virtual bool ShowPage(WindowPage page) = 0;
    virtual WindowPage CurrentPage() const = 0;

   protected:
    ~Host() = default;
  };

  MaskPage(Host& host, QWidget* page);

  // The page button: checks the mask (raising the reason) and starts editing.
  void Open();
  // Leaving the page: the colour box goes with it.
  void Leave();
  // Fill tool on or off (the tool buttons and their labels).
  void ChooseFill(bool fill);
  // The hints and the position readout; altReleased when the Alt key went up.
  void UpdateStatus(bool altReleased = false);

  TMSlider* Merge() const { return slMerge_; }
  TMSlider* BrushWidth() const { return slBrushwidth_; }
  TMSlider* Range() const { return slRange_; }
  TMButton* BrushTool() const { return sbBrush_; }
  TMButton* FillTool() const { return sbFill_; }
  TMButton* ColourButton() const { return mbSelCol2_; }
  TMEdit* MaskStatus() const { return edMaskStatus_; }
  QColorDialog* ColourBox() const { return colourBox_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TMSlider* AddSlider(QWidget* page, const QString& title, int y, double max, double value);
  void ApplyBrushWidth();
  void ShowDrawColour();
  void PlaceColourBox();

  Host& host_;
  QWidget* page_;
  TMSlider *slMerge_, *slBrushwidth_, *slRange_;
  TMButton *sbBrush_, *sbFill_, *mbSelCol2_;
  QLabel *lbBrush_, *lbFill_;
  TMEdit* edMaskStatus_;
  QColorDialog* colourBox_;
  TColor brushColour_ = 0;  // the draw colour before the fill tool was chosen
  bool opening_ = false;
};

}  // namespace velmora
