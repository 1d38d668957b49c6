// Opening a file with the desktop's default handler, watched: each way it can end, told once
// and from the event loop, with xdg-open played by a script of the test; and the message box.
#include "platform/framework/widgets/Desktop.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <vector>

#include "platform/framework/UserAlert.h"
#include "support/FakeOpener.h"
#include "support/FileBytes.h"
#include "support/OpenedUrls.h"
#include "support/TestEnvironment.h"

namespace {

using testsupport::FakeOpener;

// Each case puts a fake xdg-open on PATH, or none, and launches the file watched. It then checks
// that the callback came exactly once and only after the event loop ran, that the failure text
// matches, and which of the fake opener and Qt's URL handler was handed the file's URL.
TEST(Desktop, LaunchWatchedTellsHowTheDefaultHandlerEnded) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const framework::FolderItem file(dir.filePath(QStringLiteral("contents.html")));
  // The present file holds real bytes, while gone.html is never created, so the two differ only in
  // whether the file is there.
  ASSERT_TRUE(testsupport::writeFileBytes(file.nativePath(), "<html></html>"));
  const framework::FolderItem missing(dir.filePath(QStringLiteral("gone.html")));
  // These two texts are compared whole, since they end in a parenthesis that is part of the
  // message and not the '(' that marks a prefix below.
  const QString noProgram = QStringLiteral(
      "no program to open it was found (xdg-open found no web browser or other program for it)");
  const QString noOpener = QStringLiteral(
      "no program to open it was found (xdg-open is not installed, and no web browser was "
      "found)");
  struct Case {
    const char* name;
    std::optional<QByteArray> opener;  // nullopt: no xdg-open on PATH
    bool qtTakesIt;                    // without xdg-open, what Qt finds takes the file
    framework::FolderItem item;
    std::optional<QString> failure;  // as told, or its beginning where the system says the rest
    // False where xdg-open is never given the URL: the file is checked missing before launching,
    // the script's interpreter cannot be executed so the script never records anything, or there
    // is no xdg-open at all.
    bool openerRuns;
  };
  const Case cases[] = {
      {"opened", FakeOpener::ending("exit 0"), false, file, std::nullopt, true},
      {"the file is missing", FakeOpener::ending("exit 0"), false, missing,
       QStringLiteral("the file is not there"), false},
      {"xdg-open finds it missing", FakeOpener::ending("exit 2"), false, file,
       QStringLiteral("the file is not there"), true},
      {"no program for it", FakeOpener::ending("exit 3"), false, file, noProgram, true},
      {"the program failed", FakeOpener::ending("exit 4"), false, file,
       QStringLiteral("the program that opens it failed"), true},
      {"another status", FakeOpener::ending("exit 1"), false, file,
       QStringLiteral("xdg-open ended with status 1"), true},
      {"ended by a signal", FakeOpener::ending("kill -KILL $$"), false, file,
       QStringLiteral("xdg-open was ended by a signal"), true},
      {"xdg-open cannot start", QByteArray("#!/nonexistent/interpreter\n"), false, file,
       QStringLiteral("xdg-open could not be started ("), false},
      {"no xdg-open, Qt's handler takes it", std::nullopt, true, file, std::nullopt, false},
      {"no xdg-open and nothing else", std::nullopt, false, file, noOpener, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FakeOpener opener(c.opener);
    testsupport::OpenedUrls taken;
    // Only the case that expects Qt's handler installs one, so with no xdg-open and no handler
    // nothing can take the file.
    if (c.qtTakesIt) QDesktopServices::setUrlHandler(QStringLiteral("file"), &taken, "open");
    int calls = 0;
    std::optional<QString> failure;
    // The callback writes into calls and failure by reference; both live in this loop pass, which
    // lasts until waitUntil below has seen the call.
    framework::launchWatched(c.item, [&](const std::optional<QString>& told) {
      ++calls;
      failure = told;
    });
    // Zero here shows that even an outcome known at once, such as the missing file, is told from
    // the event loop and not from inside launchWatched.
    EXPECT_EQ(calls, 0) << "told before the event loop ran";
    ASSERT_TRUE(testsupport::waitUntil([&] { return calls > 0; }));
    // Removed unconditionally, so a handler set for one case cannot take the URL in the next.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(failure.has_value(), c.failure.has_value());
    // An expected text ending in '(' is only a prefix: the rest is the system's reason the start
    // failed, which is not fixed.
    if (failure && c.failure->endsWith(QLatin1Char('('))) {
      EXPECT_TRUE(failure->startsWith(*c.failure)) << failure->toStdString();
    } else if (failure) {
      EXPECT_EQ(*failure, *c.failure);
    }
    const QString url = QUrl::fromLocalFile(c.item.nativePath()).toString(QUrl::FullyEncoded);
    EXPECT_EQ(opener.arguments(), c.openerRuns ? QStringList{url} : QStringList());
    EXPECT_EQ(taken.urls, c.qtTakesIt ? QList<QUrl>{QUrl(url)} : QList<QUrl>());
  }
}

// The desktop's message box keeps the text it is given, and shows below it the explanation of
// the moment (none outside one), which ends with its scope and gives back the one around it.
TEST(Desktop, AMessageBoxShowsTheExplanationOfTheMomentBelowItsText) {
  // The previous handlers are kept so they can be put back after the last box.
  const framework::UserAlertHandlers previous = framework::installUserAlertHandlers({});
  framework::installDesktopAlerts();
  struct Shown {
    QString text;
    QString informative;
  };
  std::vector<Shown> shown;
  // Reads the box once it is up, then presses its OK.
  const auto readAndClose = [&] {
    // messageBox blocks in its modal loop until the box closes, so readAndClose must be armed
    // before each call; the zero-delay timer fires inside that loop, when the box is the active
    // modal widget.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // A failed ASSERT only leaves this lambda; the size check on shown then fails the test.
      ASSERT_NE(box, nullptr);
      shown.push_back({box->text(), box->informativeText()});
      box->button(QMessageBox::Ok)->click();
    });
  };
  {
    const framework::BoxExplanation why(QStringLiteral("the link leads nowhere"));
    readAndClose();
    framework::messageBox(QStringLiteral("Unable to create Data folder. Closing App."));
    {
      // The inner explanation stands in for the outer one until its scope ends; the box after it
      // shows the outer one again, and the last box, outside both, shows none.
      const framework::BoxExplanation inner(QStringLiteral("the share is not mounted"));
      readAndClose();
      framework::messageBox(QStringLiteral("An inner box"));
    }
    readAndClose();
    framework::messageBox(QStringLiteral("A box after the inner one"));
  }
  readAndClose();
  framework::messageBox(QStringLiteral("Another box"));
  framework::installUserAlertHandlers(previous);

  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].text, QStringLiteral("Unable to create Data folder. Closing App."));
  EXPECT_EQ(shown[0].informative, QStringLiteral("the link leads nowhere"));
  EXPECT_EQ(shown[1].text, QStringLiteral("An inner box"));
  EXPECT_EQ(shown[1].informative, QStringLiteral("the share is not mounted"));
  EXPECT_EQ(shown[2].text, QStringLiteral("A box after the inner one"));
  EXPECT_EQ(shown[2].informative, QStringLiteral("the link leads nowhere"));
  EXPECT_EQ(shown[3].text, QStringLiteral("Another box"));
  EXPECT_EQ(shown[3].informative, QString());
}

}  // namespace
