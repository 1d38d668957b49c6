// What the administrator dialog tests share: an application object with its quit timer, a
// stored password, and a modal run driven from inside with a deadline.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/App.h"
#include "app/QuitTimerClass.h"
#include "common/CommonModule.h"
#include "common/Digests.h"
#include "platform/framework/widgets/Window.h"

inline const QString kGatePassword = QStringLiteral("Opal-River7");

class GateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Hidden windows and closed dialogs must not end the test process.
    QApplication::setQuitOnLastWindowClosed(false);
    app = std::make_unique<App>();
    app->createQuitTimer();
    CommonModule::chrCR = QString(QChar(13));
    CommonModule::adminPasswordHash = CommonModule::saltedSHA256Hex(kGatePassword);
    CommonModule::isAdminLoggedIn = false;
  }
  void TearDown() override {
    // An armed quit timer would quit the whole test process.
    app->QuitTimer->setMode(framework::Timer::kModeOff);
  }

  // Runs window modally; during runs inside the modal run. Returns false when the run had not
  // ended by itself within timeoutMs (the window is then hidden to end it).
  static bool runModal(framework::Window* window, const std::function<void()>& during,
                       int timeoutMs = 5000) {
    bool timedOut = false;
    QTimer::singleShot(0, window, during);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, window, [&] {
      timedOut = true;
      window->Hide();
    });
    guard.start(timeoutMs);
    window->ShowModal();
    return !timedOut;
  }

  std::unique_ptr<App> app;
};
