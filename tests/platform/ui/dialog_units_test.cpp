#include "dialog_units.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>

#include "scoped_env.h"

namespace {

// In a fixed-pitch font every letter has the same advance, so the average of A..Za..z is the
// advance of any one of them: a base unit known without the formula.
TEST(DialogUnits, ScaleWithTheFontAndRoundToNearest) {
    ScopedEnv env;
    env.Set("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "dialog_units_test";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);

    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(12);
    if (!QFontInfo(font).family().contains(QStringLiteral("DejaVu Sans Mono")))
        GTEST_SKIP() << "DejaVu Sans Mono is not installed";
    const QFontMetrics metrics(font);
    const int baseX = metrics.horizontalAdvance(QLatin1Char('A'));
    const int baseY = metrics.height();
    ASSERT_EQ(baseX, 7);  // 0.6 em at 12 pixels

    EXPECT_EQ(DialogUnitsToPixels(font, 4, 8), QSize(baseX, baseY));
    EXPECT_EQ(DialogUnitsToPixels(font, 0, 0), QSize(0, 0));
    // 2 * 7 / 4 = 3.5: halves round up, where plain division would give 3.
    EXPECT_EQ(DialogUnitsToPixels(font, 2, 0).width(), 4);
    EXPECT_EQ(DialogUnitsToPixels(font, -2, 0).width(), -4);
    EXPECT_EQ(DialogUnitsToPixels(font, 1, 0).width(), 2);   // 1.75
    EXPECT_EQ(DialogUnitsToPixels(font, 3, 0).width(), 5);   // 5.25
    EXPECT_EQ(DialogUnitsToPixels(font, 0, 4).height(), (baseY * 4 + 4) / 8);
    EXPECT_EQ(DialogUnitsToPixels(font, 0, 16).height(), baseY * 2);

    // A larger font gives larger units.
    QFont larger = font;
    larger.setPixelSize(24);
    EXPECT_GT(DialogUnitsToPixels(larger, 40, 40).width(), DialogUnitsToPixels(font, 40, 40).width());
    EXPECT_GT(DialogUnitsToPixels(larger, 40, 40).height(), DialogUnitsToPixels(font, 40, 40).height());
}

}  // namespace
