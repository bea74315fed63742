// The window front end when a signal to end the program was held during an
// upgrade thread's work: once the thread has finished, the windows close, the
// innermost first, and the program goes on to its normal end. On Qt's
// offscreen platform, in a child process of its own (a death test): holding
// signals takes them over for the whole process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "ui/dialog.h"
#include "ui/qt/qt_host_impl.h"
#include "ui/resources.h"
#include "ui/signal_hold.h"

namespace ui::qt {
namespace {

// The About box stands in for a modal window open over the main one.
class InnerDialog final : public Dialog {
  public:
    explicit InnerDialog(Host& host) : Dialog(host, IDD_ABOUTBOX) {}
};

// A main dialog that opens a modal box over itself, whose initialisation
// starts a thread that holds a signal sent during its work, as an upgrade
// does; it refuses to close while the thread works.
class UpgradingDialog final : public Dialog {
  public:
    explicit UpgradingDialog(Host& host) : Dialog(host, IDD_QUILLON_DIALOG) {}

    std::atomic<bool> working{false};
    int innerResult = 0;

  protected:
    bool OnInitDialog() override {
        Dialog::OnInitDialog();
        working = true;
        if (!GetHost().StartThread([this] { Work(); })) std::_Exit(2);
        InnerDialog inner(GetHost());
        innerResult = inner.DoModal();
        return true;
    }
    void OnClose() override {
        if (!working) Dialog::OnClose();
    }

  private:
    void Work() {
        const SignalHold hold;
        ::kill(::getpid(), SIGTERM);
        SetDlgItemText(IDC_STATUS, "Update successed");
        working = false;
    }
};

TEST(QtHeldSignalTest, TheWindowsCloseOnceTheThreadThatHeldTheSignalHasEnded) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // A child left waiting for a user ends by SIGALRM and fails.
            ::alarm(60);
            std::signal(SIGTERM, SIG_DFL);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::unsetenv("QUILLON_UI_LOG");
            if (!InstallSignalHold("held\n")) std::_Exit(3);
            int result = 0;
            int innerResult = 0;
            {
                QtHost host(ResourceSet::ForLanguage(Language::kEnglish));
                UpgradingDialog dialog(host);
                result = dialog.DoModal();
                innerResult = dialog.innerResult;
            }
            std::_Exit(
                result == IDCANCEL && innerResult == IDCANCEL && HeldSignal() == SIGTERM ? 7 : 4);
        },
        ::testing::ExitedWithCode(7), "held\n");
}

}  // namespace
}  // namespace ui::qt
