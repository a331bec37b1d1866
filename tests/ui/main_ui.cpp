// Test main of the screens: a QApplication (as in the application), rendering off screen.
#include <gtest/gtest.h>

#include <QApplication>

#include "ui/testi.h"

namespace {

// A root built by one test sets the language of every screen (the system's, English under
// "C"): each test starts from Italian, as the texts it expects are.
class LinguaItaliana : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { olmavanti::impostaLinguaSchermi(QStringLiteral("it")); }
};

}  // namespace

int main(int argc, char** argv) {
    // Test discovery runs this at build time, headless.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new LinguaItaliana);
    return RUN_ALL_TESTS();
}
