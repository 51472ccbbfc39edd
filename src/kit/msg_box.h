#pragma once
// The program's only message dialog, and the adapter through which every question
// and error of the core appears in it.
#include <QPointer>
#include <string>
#include <vector>

#include "kit/form.h"
#include "kit/msg_box_layout.h"
#include "support/message_box.h"

class QEventLoop;
class QLabel;

namespace velmora {

class TMButton;

class TMsgBox : public TMForm {
  Q_OBJECT
 public:
  // values[0] title, values[1] text, values[2...] button captions.
  explicit TMsgBox(const std::vector<std::string>& values);
  ~TMsgBox() override;

  // Shows the box modally and returns the answer.
  int Exec();
  // Closes the box with the answer (also from outside, e.g. a key watcher).
  void Finish(int result);

  const std::vector<TMButton*>& Buttons() const { return buttons_; }
  TDragLabel* TitleLabel() const { return title_; }
  TDragLabel* TextLabel() const { return text_; }
  QLabel* Logo() const { return logo_; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* e) override;

 private:
  TDragLabel* title_ = nullptr;
  TDragLabel* text_ = nullptr;
  QLabel* logo_ = nullptr;
  std::vector<TMButton*> buttons_;
  std::vector<MsgBoxButtonPlan> plans_;
  int result_ = mrCancel;
  bool done_ = false;
  bool hooked_ = false;
  QEventLoop* loop_ = nullptr;
};

// Builds the box, shows it modally and returns the result: a kind's result (OK 1,
// Cancel 2, Yes 6, No 7, ...), 100 + index for other buttons, 2 when closed by Esc
// (key modes 1 and 2) or by a click on the logo.
int MsgBox(const std::vector<std::string>& values);
// The box being shown, if any.
TMsgBox* CurrentMsgBox();

// The core's questions and error reports shown in the kit's message box. Error and
// warning boxes close with Esc and give the focus back afterwards.
class KitInteraction : public UserInteraction {
 public:
  int MsgBox(const std::string& title, const std::string& text, const std::vector<std::string>& buttons,
             MsgSound sound) override;
  void Beep() override;
};

// The button index a message box answer stands for; -1 when none.
int AnswerIndex(const std::vector<std::string>& buttons, int result);

}  // namespace velmora
