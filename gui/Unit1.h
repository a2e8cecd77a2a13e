#pragma once
// The program's one window: the search and replacement boxes, the before and
// after boxes, the file list, the backup switch and the buttons, at fixed
// pixel places. The window only owns the widgets; a run is asked for with
// what they hold and shown in them (gui/boxes_run_observer.h).
#include <QScrollArea>

#include <memory>
#include <string>
#include <vector>

#include "text/locale_posix.h"
#include "gui/code_page.h"
#include "gui/file_list_box.h"
#include "gui/completion_message_box.h"
#include "gui/text_box_view.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace okikae::gui {
class PlainAccessKeys;
}

// The window. A scroll area, so that a window made smaller than its
// controls shows scroll bars; the controls sit on a fixed-size client below.
class TForm1 : public QScrollArea {
 public:
  // Creates every control from the layout; `locale` answers the text
  // model's questions on a settings change and must outlive the window.
  explicit TForm1(okikae::PosixLocale& locale, QWidget* parent = nullptr);
  ~TForm1() override;

  okikae::gui::TextBoxView* Memo1;
  okikae::gui::TextBoxView* Memo2;
  okikae::gui::FileListBox* ListBox1;
  QPushButton* Button1;
  okikae::gui::TextBoxView* Memo3;
  okikae::gui::TextBoxView* Memo4;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QLabel* Label6;
  QPushButton* Button2;
  QPushButton* Button3;
  QCheckBox* CheckBox1;
  QPushButton* Button4;
  QPushButton* Button5;

  // Once, after the layout and before the window is first shown: files
  // dropped on the window or any of its controls reach ReceiveDropFiles.
  void FormCreate();
  // A drop: the list's content becomes the dropped paths.
  void ReceiveDropFiles(const std::vector<std::string>& paths);
  // The batch run over the window's views, synchronously.
  void Button1Click();
  // Deletes the selected entries of the list.
  void Button3Click();
  // Deletes every entry of the list.
  void Button2Click();
  // Empties the search box.
  void Button4Click();
  // Empties the replacement box.
  void Button5Click();

  // The window's place and client size. The layout was drawn for an outer
  // size of 866 x 686 with a 4-pixel sizing frame and a 19-pixel title bar,
  // which leaves this client area; Qt places and sizes the client, and the
  // window manager adds its own frame around it.
  static constexpr int kLeft = 7;
  static constexpr int kTop = 7;
  static constexpr int kClientWidth = 858;
  static constexpr int kClientHeight = 659;
  static constexpr int kOuterWidth = 866;
  static constexpr int kOuterHeight = 686;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void PlaceOnScreen();
  void CreateControls(QWidget* client);
  void NameControls();
  void SetFonts();
  void SetTabOrder();
  void ConnectHandlers();
  void SettingsChanged();
  void ShowPendingBoxes();

  okikae::PosixLocale& locale_;
  okikae::gui::CodePageText code_page_;
  okikae::gui::CompletionMessageBox completion_box_;
  okikae::gui::PlainAccessKeys* access_keys_ = nullptr;
};
