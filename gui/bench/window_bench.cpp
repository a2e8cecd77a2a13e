// Drives the real window offscreen over a batch of files, as a user would:
// the patterns typed into the two boxes, the files dropped on the window,
// the replace button pressed, the "Finished!" box closed. Prints the time
// from the press to the "Finished!" box, for comparing with okikae-cli.
//
//   window_bench -s SEARCH -r REPLACEMENT [--backup] -- FILE...
//   window_bench -s SEARCH -r REPLACEMENT [--backup] --files-from LIST
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "text/locale_posix.h"
#include "text/process_text_model.h"
#include "gui/Unit1.h"
#include "gui/application.h"

namespace {

struct BenchOptions {
  std::string search;
  std::string replacement;
  bool backup = false;
  std::vector<std::string> paths;
};

std::vector<std::string> ReadLines(const std::string& list) {
  std::vector<std::string> lines;
  std::ifstream in(list);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

bool ParseOptions(int argc, char** argv, BenchOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-s" && i + 1 < argc) {
      options.search = argv[++i];
    } else if (arg == "-r" && i + 1 < argc) {
      options.replacement = argv[++i];
    } else if (arg == "--backup") {
      options.backup = true;
    } else if (arg == "--files-from" && i + 1 < argc) {
      options.paths = ReadLines(argv[++i]);
    } else if (arg == "--") {
      options.paths.assign(argv + i + 1, argv + argc);
      break;
    } else {
      return false;
    }
  }
  return !options.search.empty();
}

// Empties a pattern box with its clear button and types the text into it.
void TypeInto(QPushButton* clear, okikae::gui::TextBoxView* memo, const std::string& text) {
  clear->click();
  memo->insertPlainText(QString::fromLocal8Bit(text.c_str()));
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  BenchOptions options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs("usage: window_bench -s SEARCH -r REPLACEMENT [--backup] (-- FILE... | --files-from LIST)\n",
               stderr);
    return 2;
  }
  okikae::PosixLocale locale;
  okikae::InitTextModel(locale);
  okikae::gui::Application application(argc, argv);
  TForm1 form(locale);
  form.FormCreate();
  form.show();

  TypeInto(form.Button4, form.Memo1, options.search);
  TypeInto(form.Button5, form.Memo2, options.replacement);
  form.CheckBox1->setChecked(options.backup);
  form.ReceiveDropFiles(options.paths);

  QElapsedTimer clock;
  double seconds = -1;
  QString box_text;
  // The box's own event loop is the first chance this timer gets to fire.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    if (seconds < 0) seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    box_text = box->text();
    box->defaultButton()->click();
  });
  closer.start(0);
  clock.start();
  form.Button1->click();
  closer.stop();

  std::printf("files %zu\nrun_seconds %.4f\nbox %s\n", options.paths.size(), seconds,
              box_text.toUtf8().constData());
  return box_text == QStringLiteral("Finished!") ? 0 : 1;
}
