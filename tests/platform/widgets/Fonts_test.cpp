// The design fonts resolve to installed ones with the same metrics, so the layouts' text fits.
#include "platform/framework/widgets/Fonts.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>

namespace {

TEST(Fonts, MacDesignFamiliesUseTheMetricCompatibleInstalledFont) {
  for (const char* family : {"Arial", "Geneva", "arial"}) {
    SCOPED_TRACE(family);
    const QFont font = framework::designFont(QString::fromLatin1(family), 14);
    EXPECT_EQ(QFontInfo(font).family(), "Liberation Sans");
    EXPECT_EQ(font.pixelSize(), 14);
  }
  // The widest label of the main window fits its 167-pixel design width.
  const QFontMetrics metrics(framework::designFont(QStringLiteral("Arial"), 14));
  EXPECT_LE(metrics.horizontalAdvance(QStringLiteral("Server status: RUNNING...")), 167);
  EXPECT_LE(metrics.horizontalAdvance(QStringLiteral("Server signature:")), 120);
  EXPECT_EQ(framework::designFont(QStringLiteral("System"), 0), framework::systemFont());
}

}  // namespace
