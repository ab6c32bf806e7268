// The panels by keyboard: About gives its «ОК» the focus, and Return or Space
// there closes it; the link is reached with Tab, opens on Return or Space and
// reads as a link with its address; Escape closes the panel with the focus,
// else the one shown last (the find panel among them), leaves an open cell
// editor's Escape alone, and gives the window its size and the grid the focus
// back.

#include <QAccessible>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "FormFixture.h"
#include "ui/window/FindPanel.h"

using namespace tablitsa;
using tablitsa::test::FormTest;

namespace {

enum class Panel { AddColumn, About, Find };

const char* NameOf(Panel panel) {
    switch (panel) {
        case Panel::AddColumn:
            return "add-column";
        case Panel::About:
            return "About";
        case Panel::Find:
            return "find";
    }
    return "";
}

// Catches the addresses handed to the desktop, so that no browser starts.
struct UrlCatcher : QObject {
    Q_OBJECT
public:
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

class PanelKeys : public FormTest {
protected:
    struct Size {
        int outerWidth, outerHeight;
        QSize client;
        bool operator==(const Size&) const = default;
    };
    Size Now() const { return {form->OuterWidth(), form->OuterHeight(), form->size()}; }

    FindPanel* Find() const { return form->findChild<FindPanel*>(); }

    void Open(Panel panel) {
        switch (panel) {
            case Panel::AddColumn:
                form->N1->trigger();
                break;
            case Panel::About:
                form->N5->trigger();
                break;
            case Panel::Find:
                form->RunWindowCommand([this] { Find()->ShowFind(); });
                break;
        }
        ASSERT_TRUE(Shown(panel)) << NameOf(panel);
    }
    bool Shown(Panel panel) const {
        switch (panel) {
            case Panel::AddColumn:
                return form->Edit1->isVisible();
            case Panel::About:
                return form->Button2->isVisible();
            case Panel::Find:
                return Find()->isVisible();
        }
        return false;
    }
    // A control of the panel that takes the focus.
    QWidget* FieldOf(Panel panel) const {
        switch (panel) {
            case Panel::AddColumn:
                return form->Edit1;
            case Panel::About:
                return form->Button2;
            case Panel::Find:
                return Find()->FindField();
        }
        return nullptr;
    }
    // The window's focused control, whether or not the window system has
    // made the window active by now.
    QWidget* Focus() const { return form->focusWidget(); }
    // Escape where the focus is, as the keyboard sends it.
    void Escape() const { QTest::keyClick(Focus(), Qt::Key_Escape); }
};

TEST_F(PanelKeys, AboutTakesTheFocusAndItsOkClosesOnReturnOrSpace) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        form->StringGrid1->setFocus();
        const Size before = Now();
        form->N5->trigger();
        ASSERT_NE(Now(), before);
        EXPECT_EQ(Focus(), form->Button2) << "the focus moves to «ОК»";
        QTest::keyClick(form->Button2, key);
        EXPECT_FALSE(Shown(Panel::About));
        EXPECT_FALSE(form->Label3->isVisible());
        EXPECT_EQ(Now(), before);
        EXPECT_EQ(Focus(), form->StringGrid1);
    }
}

// Escape from the grid and from each focusable control of a panel closes that
// panel: no column is added, and the window is as it was before it opened.
TEST_F(PanelKeys, EscapeClosesAPanelFromAnywhereInTheWindow) {
    struct Case {
        Panel panel;
        const char* where;
        QWidget* focus;
    };
    const std::vector<Case> cases = {
        {Panel::About, "the grid", form->StringGrid1},
        {Panel::About, "«ОК»", form->Button2},
        {Panel::About, "the link", form->Label3},
        {Panel::AddColumn, "the grid", form->StringGrid1},
        {Panel::AddColumn, "the name field", form->Edit1},
        {Panel::AddColumn, "«Добавить»", form->Button1},
    };
    form->Edit1->setText(QStringLiteral("Zip"));
    const int columns = Table().ColCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(NameOf(c.panel)) + ", Escape in " + c.where);
        form->StringGrid1->setFocus();
        const Size before = Now();
        ASSERT_NO_FATAL_FAILURE(Open(c.panel));
        c.focus->setFocus();
        ASSERT_EQ(Focus(), c.focus);
        Escape();
        EXPECT_FALSE(Shown(c.panel));
        EXPECT_EQ(Now(), before);
        EXPECT_EQ(Focus(), form->StringGrid1);
        EXPECT_EQ(Table().ColCount(), columns) << "no column added";
    }
    // Closed, the add-column panel opens again, with the name kept.
    form->N1->trigger();
    EXPECT_TRUE(Shown(Panel::AddColumn));
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("Zip"));

    // With no panel shown, Escape changes nothing.
    form->Button1->click();
    const Size closed = Now();
    Escape();
    EXPECT_EQ(Now(), closed);
}

// With two or three panels shown, each Escape closes the one with the focus,
// else the one shown last; at the end the window has the size it had.
TEST_F(PanelKeys, EscapeClosesThePanelWithTheFocusElseTheOneShownLast) {
    struct Case {
        const char* name;
        std::vector<Panel> opened;       // in this order
        std::optional<Panel> focusedIn;  // else the focus goes to the grid
        std::vector<Panel> closed;       // by one Escape each, in this order
    };
    const Case cases[] = {
        {"About last, the grid focused",
         {Panel::AddColumn, Panel::About},
         std::nullopt,
         {Panel::About, Panel::AddColumn}},
        {"add-column last, the grid focused",
         {Panel::About, Panel::AddColumn},
         std::nullopt,
         {Panel::AddColumn, Panel::About}},
        {"About last with the focus on «ОК»",
         {Panel::AddColumn, Panel::About},
         Panel::About,
         {Panel::About, Panel::AddColumn}},
        {"the name field focused, About last",
         {Panel::AddColumn, Panel::About},
         Panel::AddColumn,
         {Panel::AddColumn, Panel::About}},
        {"find last, its field focused",
         {Panel::About, Panel::Find},
         Panel::Find,
         {Panel::Find, Panel::About}},
        {"About after find, the grid focused",
         {Panel::Find, Panel::About},
         std::nullopt,
         {Panel::About, Panel::Find}},
        {"About after find, the find field focused",
         {Panel::Find, Panel::About},
         Panel::Find,
         {Panel::Find, Panel::About}},
        {"all three, the name field focused",
         {Panel::AddColumn, Panel::Find, Panel::About},
         Panel::AddColumn,
         {Panel::AddColumn, Panel::About, Panel::Find}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form->StringGrid1->setFocus();
        const Size before = Now();
        for (const Panel panel : c.opened) {
            ASSERT_NO_FATAL_FAILURE(Open(panel));
        }
        QWidget* focus = c.focusedIn ? FieldOf(*c.focusedIn) : form->StringGrid1;
        focus->setFocus();
        ASSERT_EQ(Focus(), focus);
        std::vector<Panel> shown = c.opened;
        for (const Panel expected : c.closed) {
            SCOPED_TRACE(std::string("expected to close the ") + NameOf(expected) + " panel");
            Escape();
            std::erase(shown, expected);
            for (const Panel panel : {Panel::AddColumn, Panel::About, Panel::Find}) {
                const bool open = std::find(shown.begin(), shown.end(), panel) != shown.end();
                EXPECT_EQ(Shown(panel), open) << NameOf(panel);
            }
            EXPECT_EQ(Focus(), form->StringGrid1);
        }
        EXPECT_EQ(Now(), before);
    }
}

// In an open cell editor Escape cancels the edit and nothing else; the next
// one closes the panel.
TEST_F(PanelKeys, AnOpenCellEditorKeepsEscape) {
    const std::string before(Table().Cell(1, 1));
    const Size size = Now();
    form->N5->trigger();
    form->StringGrid1->setFocus();
    QTest::keyClick(form->StringGrid1, Qt::Key_F2);
    QWidget* editor = form->StringGrid1->OpenCellEditor();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("typed"));
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(form->StringGrid1->OpenCellEditor(), nullptr);
    EXPECT_EQ(Table().Cell(1, 1), before) << "the edit is cancelled";
    EXPECT_TRUE(Shown(Panel::About)) << "the panel stays";
    Escape();
    EXPECT_FALSE(Shown(Panel::About));
    EXPECT_EQ(Now(), size);
}

// Tab goes from «ОК» to the link and Shift+Tab back; Return or Space there
// opens its address, as a click does, and the panel stays.
TEST_F(PanelKeys, TheLinkIsReachedWithTabAndOpensOnReturnOrSpace) {
    UrlCatcher catcher;
    form->N5->trigger();
    ASSERT_EQ(Focus(), form->Button2);
    QTest::keyClick(form->Button2, Qt::Key_Tab);
    ASSERT_EQ(Focus(), form->Label3);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        QTest::keyClick(form->Label3, key);
    }
    const QUrl address(form->Label3->text());
    EXPECT_EQ(catcher.urls, QList<QUrl>({address, address, address}));
    EXPECT_TRUE(Shown(Panel::About));
    // Other keys do nothing there.
    QTest::keyClick(form->Label3, Qt::Key_A);
    QTest::keyClick(form->Label3, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(catcher.urls.size(), 3);
    QTest::keyClick(form->Label3, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(Focus(), form->Button2);
    // The mouse still opens it, and takes no focus.
    QTest::mouseClick(form->Label3, Qt::LeftButton);
    EXPECT_EQ(catcher.urls.size(), 4);
    EXPECT_EQ(Focus(), form->Button2);
}

TEST_F(PanelKeys, ScreenReadersGetTheLinkWithItsAddressAndAction) {
    UrlCatcher catcher;
    form->N5->trigger();
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(form->Label3);
    ASSERT_NE(link, nullptr);
    const QString address = form->Label3->text();
    ASSERT_TRUE(address.startsWith(QStringLiteral("https://")));
    EXPECT_EQ(link->role(), QAccessible::Link);
    EXPECT_EQ(link->text(QAccessible::Name), address);
    EXPECT_EQ(link->text(QAccessible::Value), address);
    EXPECT_EQ(link->text(QAccessible::Description), address);
    EXPECT_TRUE(link->state().focusable);
    EXPECT_TRUE(link->state().linked);
    EXPECT_FALSE(link->state().invisible);
    QAccessibleActionInterface* actions = link->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(catcher.urls, QList<QUrl>({QUrl(address)}));
    // The other labels stay plain text that takes no focus.
    QAccessibleInterface* caption = QAccessible::queryAccessibleInterface(form->Label2);
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->role(), QAccessible::StaticText);
    EXPECT_EQ(form->Label2->focusPolicy(), Qt::NoFocus);
}

}  // namespace

#include "PanelKeysTest.moc"
