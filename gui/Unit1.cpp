#include "gui/Unit1.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>

#include "run/batch_run.h"
#include "gui/boxes_run_observer.h"
#include "text/process_text_model.h"
#include "gui/access_keys.h"
#include "gui/application.h"
#include "gui/file_drop.h"
#include "gui/label_fit.h"
#include "gui/typed_text_refusal.h"
#include "gui/window_fit.h"
#include "gui/window_font.h"

using okikae::gui::GothicFont;
using okikae::gui::TextBoxView;

namespace {

const QColor kSkyBlue(166, 202, 240);
const QColor kBlue(0, 0, 255);

// The extent of the controls as laid out: a smaller window scrolls.
constexpr QSize kControlsExtent(849, 657);

template <typename Widget>
Widget* Place(Widget* widget, int left, int top, int width, int height) {
  widget->setGeometry(left, top, width, height);
  return widget;
}

QLabel* MakeLabel(QWidget* client, const char* caption, int left, int top, int width, int height) {
  return Place(new QLabel(QString::fromUtf8(caption), client), left, top, width, height);
}

QPushButton* MakeButton(QWidget* client, const char* caption, int left, int top, int width, int height) {
  return Place(new QPushButton(QString::fromUtf8(caption), client), left, top, width, height);
}

}  // namespace

TForm1::TForm1(okikae::PosixLocale& locale, QWidget* parent)
    : QScrollArea(parent),
      locale_(locale),
      code_page_(okikae::gui::ActiveCharset(locale)),
      completion_box_([this] { ShowPendingBoxes(); }) {
  setWindowTitle(QStringLiteral("ソラムネ"));
  setObjectName(QStringLiteral("Form1"));
  setFrameShape(QFrame::NoFrame);
  // The window itself is no stop on the tab order, only its controls.
  setFocusPolicy(Qt::NoFocus);
  QPalette sky = palette();
  sky.setColor(QPalette::Window, kSkyBlue);
  setPalette(sky);
  viewport()->setBackgroundRole(QPalette::Window);
  viewport()->setAutoFillBackground(true);

  auto* client = new QWidget;
  client->setFixedSize(kControlsExtent);
  client->setAutoFillBackground(true);
  CreateControls(client);
  setWidget(client);  // after the controls, so that they are shown with it

  SetFonts();
  SetTabOrder();
  ConnectHandlers();
  PlaceOnScreen();
  Memo1->setFocus();
}

// The designed place and size where the screen's available area, at the
// scale Qt draws with, takes it; at a scale of 2 the designed client covers
// 1716 x 1318 pixels. The client keeps its controls at their designed places.
void TForm1::PlaceOnScreen() {
  const QRect available = screen()->availableGeometry();
  const QSize frame(kOuterWidth - kClientWidth, kOuterHeight - kClientHeight);
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  const QSize client = okikae::gui::FittedClientSize(QSize(kClientWidth, kClientHeight), widget()->size(), bar,
                                                     available.size() - frame);
  // Left and up as far as needed for the whole window to be on the screen.
  const int left = std::max(available.left(), std::min(kLeft, available.right() + 1 - client.width() - frame.width()));
  const int top = std::max(available.top(), std::min(kTop, available.bottom() + 1 - client.height() - frame.height()));
  move(left, top);
  resize(client);
}

// The boxes and the list decode with code_page_: they go before the members do.
TForm1::~TForm1() { delete takeWidget(); }

void TForm1::CreateControls(QWidget* client) {
  const auto memo = [&](TextBoxView::Kind kind, int left, int top, int width, int height) {
    return Place(new TextBoxView(kind, code_page_, client), left, top, width, height);
  };
  Memo1 = memo(TextBoxView::Kind::Editable, 8, 32, 393, 121);
  Memo2 = memo(TextBoxView::Kind::Editable, 8, 184, 393, 113);
  ListBox1 = Place(new okikae::gui::FileListBox(client), 408, 8, 441, 585);
  ListBox1->ShowNamesIn(&code_page_);
  Button1 = MakeButton(client, "置換(&Z)", 544, 600, 49, 25);
  Memo3 = memo(TextBoxView::Kind::ReadOnly, 8, 328, 393, 153);
  Memo4 = memo(TextBoxView::Kind::ReadOnly, 8, 512, 393, 129);
  Label1 = MakeLabel(client, "変換前の文章(before)", 8, 8, 178, 19);
  Label2 = MakeLabel(client, "変換後の文章(after)", 8, 160, 165, 19);
  Label3 = MakeLabel(client, "変換前", 8, 306, 57, 19);
  Label4 = MakeLabel(client, "変換後", 8, 491, 57, 19);
  Label5 = MakeLabel(client, "file list", 792, 604, 54, 19);
  Label6 = MakeLabel(client, "Drop Files★", 408, 600, 111, 19);
  Button2 = MakeButton(client, "リスト全消去(&C)", 688, 600, 91, 25);
  Button3 = MakeButton(client, "選択消去(&X)", 603, 600, 75, 25);
  CheckBox1 = Place(new QCheckBox(QStringLiteral("バックアップ自動生成"), client), 408, 640, 137, 17);
  Button4 = MakeButton(client, "clear(&Q)", 192, 4, 89, 25);
  Button5 = MakeButton(client, "clear(&W)", 192, 156, 89, 25);
  NameControls();
}

// The field names, for accessibility tools and for finding a control.
void TForm1::NameControls() {
  const std::pair<QWidget*, const char*> names[] = {
      {Memo1, "Memo1"},   {Memo2, "Memo2"},   {ListBox1, "ListBox1"}, {Button1, "Button1"},
      {Memo3, "Memo3"},   {Memo4, "Memo4"},   {Label1, "Label1"},     {Label2, "Label2"},
      {Label3, "Label3"}, {Label4, "Label4"}, {Label5, "Label5"},     {Label6, "Label6"},
      {Button2, "Button2"}, {Button3, "Button3"}, {CheckBox1, "CheckBox1"}, {Button4, "Button4"},
      {Button5, "Button5"}};
  for (const auto& [control, name] : names) control->setObjectName(QString::fromLatin1(name));
}

void TForm1::SetFonts() {
  setFont(okikae::gui::WindowFont());
  for (QLabel* label : {Label1, Label2, Label3, Label4, Label5, Label6}) label->setFont(GothicFont(19));
  QFont drop = GothicFont(19);
  drop.setBold(true);
  drop.setItalic(true);
  Label6->setFont(drop);
  QPalette blue = Label6->palette();
  blue.setColor(QPalette::WindowText, kBlue);
  Label6->setPalette(blue);
  for (QLabel* label : {Label1, Label2, Label3, Label4, Label5, Label6}) okikae::gui::FitCaptionToWidth(label);
  widget()->setFixedSize(widget()->childrenRect().united(QRect(QPoint(0, 0), kControlsExtent)).size());
}

void TForm1::SetTabOrder() {
  QWidget* order[] = {Memo1, Memo2, Button1, CheckBox1, ListBox1, Button3, Button2, Button4, Button5};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
  // The before and after boxes are reached by mouse only.
  Memo3->setFocusPolicy(Qt::ClickFocus);
  Memo4->setFocusPolicy(Qt::ClickFocus);
}

void TForm1::ConnectHandlers() {
  const auto wire = [this](QPushButton* button, void (TForm1::*handler)()) {
    connect(button, &QPushButton::clicked, this,
            [this, handler] {
              okikae::gui::RunReportingFailures([this, handler] { (this->*handler)(); },
                                                [this] { ShowPendingBoxes(); });
            });
  };
  wire(Button1, &TForm1::Button1Click);
  wire(Button2, &TForm1::Button2Click);
  wire(Button3, &TForm1::Button3Click);
  wire(Button4, &TForm1::Button4Click);
  wire(Button5, &TForm1::Button5Click);

  access_keys_ = new okikae::gui::PlainAccessKeys(this, {Button1, Button2, Button3, Button4, Button5});
  for (QWidget* control : std::initializer_list<QWidget*>{Button1, Button2, Button3, Button4, Button5, CheckBox1})
    access_keys_->WatchControl(control);
}

void TForm1::FormCreate() {
  auto* drops = new okikae::gui::FileDropForwarder(this, [this](const std::vector<std::string>& paths) {
    okikae::gui::RunReportingFailures([&] { ReceiveDropFiles(paths); });
  });
  drops->InstallOn(this);
}

void TForm1::ReceiveDropFiles(const std::vector<std::string>& paths) { ListBox1->ReplaceEntries(paths); }

// A pattern box that shows a character its code page cannot hold holds "?"
// in its place: the run is refused before anything is copied or written.
void TForm1::Button1Click() {
  const std::string charset = okikae::gui::ActiveCharset(locale_);
  okikae::gui::RefuseCharacterNotHeld(*Memo1, Label1->text(), charset);
  okikae::gui::RefuseCharacterNotHeld(*Memo2, Label2->text(), charset);
  okikae::gui::ListedPaths paths(*ListBox1);
  const okikae::RunRequest request{paths,
                                   Memo1->Box().WholeText(),
                                   Memo2->Box().WholeText(),
                                   CheckBox1->isChecked(),
                                   okikae::RunMode::Rewrite,
                                   okikae::ProcessTextModel()};
  okikae::gui::BoxesRunObserver boxes({Memo1->Box(), Memo2->Box(), Memo3->Box(), Memo4->Box(),
                                       [this](std::string_view text) { completion_box_.Show(text); }});
  okikae::RunBatchReplacement(request, boxes);
}

void TForm1::Button3Click() { ListBox1->DeleteSelectedEntries(); }

void TForm1::Button2Click() { ListBox1->DeleteAllEntries(); }

void TForm1::Button4Click() { Memo1->Box().Clear(); }

void TForm1::Button5Click() { Memo2->Box().Clear(); }

// A read-only box puts off showing a change while a run is busy; before a
// message box waits on the user, every box shows what it holds.
void TForm1::ShowPendingBoxes() {
  for (TextBoxView* memo : {Memo1, Memo2, Memo3, Memo4})
    if (!memo->ShowsBoxText()) memo->ShowBoxNow();
}

void TForm1::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LocaleChange) okikae::gui::RunReportingFailures([this] { SettingsChanged(); });
  QScrollArea::changeEvent(event);
}

// The system's locale changed: the text model is built anew, and the boxes
// show their bytes in the code page that now applies.
void TForm1::SettingsChanged() {
  okikae::ReinitTextModelOnSettingsChange(locale_);
  code_page_ = okikae::gui::CodePageText(okikae::gui::ActiveCharset(locale_));
  for (TextBoxView* memo : {Memo1, Memo2, Memo3, Memo4}) memo->ShowBoxNow();
  ListBox1->ShowNamesAgain();
}
