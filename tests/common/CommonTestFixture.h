// A clean module state for each test of the common services: a data folder with its Logs
// folder in a temporary place, a monitor that records its lines, and a settable clock.
#pragma once

#include <gtest/gtest.h>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <utility>

#include "common/CommonModule.h"
#include "common/DateTexts.h"
#include "platform/sqlite/SQLiteDatabase.h"

class CommonModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    dataFolder_ = framework::FolderItem(dir_.path());
    resetModule();
    CommonModule::neighbours::prefFolder = [this] { return dataFolder_; };
    CommonModule::neighbours::writeMessage = [this](bool append, const QString& text) {
      monitor_.append({append, text});
    };
    CommonModule::clockSource = [this] { return now_; };
  }

  void TearDown() override {
    resetModule();
    CommonModule::neighbours::prefFolder = nullptr;
    CommonModule::neighbours::writeMessage = nullptr;
    CommonModule::clockSource = nullptr;
  }

  // What a new run of the program starts with.
  static void resetModule() {
    if (CommonModule::KDServerSQLiteDatabase) CommonModule::KDServerSQLiteDatabase->Close();
    CommonModule::KDServerSQLiteDatabase.reset();
    if (CommonModule::serverLogStream) CommonModule::serverLogStream->close();
    CommonModule::serverLogStream.reset();
    CommonModule::serverLogFile = {};
    CommonModule::logsFolder = {};
  }

  QList<QString> monitorTexts() const {
    QList<QString> texts;
    for (const auto& line : monitor_) texts.append(line.second);
    return texts;
  }

  QTemporaryDir dir_;
  framework::FolderItem dataFolder_;
  QList<std::pair<bool, QString>> monitor_;
  QDateTime now_ = QDateTime(QDate(2014, 1, 5), QTime(9, 5));
};
