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

namespace velmora {

class TMainForm;

class MaskPage : public QObject {
  Q_OBJECT
 public:
  MaskPage(TMainForm& form, QWidget* page);

  // The page button: checks the mask (raising the reason) and starts editing.
  void Open();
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

  TMainForm& form_;
  TMSlider *slMerge_, *slBrushwidth_, *slRange_;
  TMButton *sbBrush_, *sbFill_, *mbSelCol2_;
  QLabel *lbBrush_, *lbFill_;
  TMEdit* edMaskStatus_;
  QColorDialog* colourBox_;
  TColor brushColour_ = 0;  // the draw colour before the fill tool was chosen
  bool opening_ = false;
};

}  // namespace velmora
