// An embedded image that fails to decode shows the fatal dialog; the main window keeps every
// widget whatever image fails, during construction and in the finished view.
#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/resources.h"
#include "window_fixture.h"

namespace {

using namespace uitest;

const unsigned char kNotAPng[] = "these bytes are not a PNG image";

// Replaces one embedded image with undecodable bytes for the life of the object.
class BrokenImage {
  public:
    explicit BrokenImage(int number) : number_(number) {
        platform::setPngResourceForTesting(number, kNotAPng, sizeof kNotAPng);
    }
    ~BrokenImage() { platform::setPngResourceForTesting(number_, nullptr, 0); }
    BrokenImage(const BrokenImage&) = delete;
    BrokenImage& operator=(const BrokenImage&) = delete;

  private:
    int number_;
};

// The fatal dialogs now shown, newest first.
std::vector<Fl_Window*> fatalDialogs() {
    std::vector<Fl_Window*> dialogs;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) {
        if (w->w() == 400 && w->h() == 100 && label(w) == "提示") dialogs.push_back(w);
    }
    return dialogs;
}

void hideFatalDialogs() {
    for (Fl_Window* dialog : fatalDialogs()) dialog->hide();
    pump(20);
}

// True when `widget` is a child (at any depth) of `window`.
bool inside(const Fl_Widget* widget, const Fl_Window* window) {
    return widget && widget->window() == window;
}

// Every widget the construction makes, apart from the two picture boxes (which are left out
// when their picture fails), is inside the window.
void expectEveryWidgetInside(const MainWindow& main, const std::string& context) {
    const Fl_Window* w = main.window();
    EXPECT_TRUE(inside(main.browseButton(), w)) << context;
    EXPECT_TRUE(inside(main.pathLabel(), w)) << context;
    EXPECT_TRUE(inside(main.startButton(), w)) << context;
    EXPECT_TRUE(inside(main.pauseButton(), w)) << context;
    EXPECT_TRUE(inside(main.continueButton(), w)) << context;
    EXPECT_TRUE(inside(main.installButton(), w)) << context;
    EXPECT_TRUE(inside(main.versionLabel(), w)) << context;
    EXPECT_TRUE(inside(main.sizeLabel(), w)) << context;
    EXPECT_TRUE(inside(main.verifyLabel(), w)) << context;
    bool ownVersion = false;
    for (int i = 0; i < w->children(); ++i) ownVersion |= label(w->child(i)) == "V1.0.0.6";
    EXPECT_TRUE(ownVersion) << context;
}

struct ImageCase {
    int number;
    const char* name;
    int missingChildren;  // 1 for a picture box, which is left out when its picture fails
};

TEST_F(MainWindowTest, EveryWidgetStaysInTheWindowWhateverImageFailsDuringConstruction) {
    const int children = window->window()->children();
    const ImageCase cases[] = {
        {160, "bg.png", 1},
        {161, "btn_close_nor.png", 0},
        {162, "btn_close_pre.png", 0},
        {163, "btn_minimize_nor.png", 0},
        {164, "btn_minimize_pre.png", 0},
        {165, "btn_set_nor.png", 0},
        {166, "btn_set_pre.png", 0},
        {169, "input_1.png", 1},
        {173, "open_1.png", 0},
        {174, "open_2.png", 0},
        {158, "begin_1.png", 0},
        {159, "begin_2.png", 0},
        {181, "stop_1.png", 0},
        {182, "stop_2.png", 0},
        {167, "goon_1.png", 0},
        {168, "goon_2.png", 0},
        {171, "install_1.png", 0},
        {172, "install_2.png", 0},
    };
    for (const ImageCase& c : cases) {
        Fl_Group* before = Fl_Group::current();
        MainWindow* broken = nullptr;
        {
            BrokenImage image(c.number);
            broken = new MainWindow();
        }
        keptWindows().push_back(broken);
        EXPECT_EQ(Fl_Group::current(), before) << c.name;

        std::vector<Fl_Window*> dialogs = fatalDialogs();
        ASSERT_EQ(dialogs.size(), 1u) << c.name;
        // The dialog holds its text and button only, no widget of the main window.
        EXPECT_EQ(dialogs[0]->children(), 2) << c.name;
        EXPECT_EQ(label(dialogs[0]->child(0)), std::string(c.name) + ": couldn't decode image\n");
        hideFatalDialogs();

        EXPECT_EQ(broken->window()->children(), children - c.missingChildren) << c.name;
        expectEveryWidgetInside(*broken, c.name);
        if (c.number == 169)
            EXPECT_EQ(broken->pathFieldBox(), nullptr);
        else
            EXPECT_TRUE(inside(broken->pathFieldBox(), broken->window())) << c.name;
    }
}

TEST_F(MainWindowTest, TheFinishedViewKeepsItsButtonInTheWindowWhenAPictureFails) {
    const ImageCase cases[] = {
        {183, "Succeed.png", 0},
        {175, "open-file_1.png", 0},
        {176, "open-file_2.png", 0},
    };
    for (const ImageCase& c : cases) {
        MainWindow* main = new MainWindow();
        keptWindows().push_back(main);
        ASSERT_TRUE(fatalDialogs().empty()) << c.name;
        Fl_Group* before = Fl_Group::current();
        {
            BrokenImage image(c.number);
            main->showFinished(true);
        }
        EXPECT_EQ(Fl_Group::current(), before) << c.name;
        std::vector<Fl_Window*> dialogs = fatalDialogs();
        ASSERT_EQ(dialogs.size(), 1u) << c.name;
        EXPECT_EQ(dialogs[0]->children(), 2) << c.name;
        hideFatalDialogs();

        ASSERT_NE(main->openFolderButton(), nullptr) << c.name;
        EXPECT_TRUE(inside(main->openFolderButton(), main->window())) << c.name;
        EXPECT_TRUE(main->openFolderButton()->visible()) << c.name;
        if (c.number == 183)
            EXPECT_EQ(main->successBox(), nullptr);
        else
            EXPECT_TRUE(inside(main->successBox(), main->window())) << c.name;
        expectEveryWidgetInside(*main, c.name);
    }
}

}  // namespace
