/*
 * Matches Ctrl with a Cyrillic letter to the window's actions by the place of the key on the
 * keyboard. The constructor installs nothing: the object acts only where it is installed as an
 * event filter. eventFilter translates the key through LatinKeyOf and triggers the action found;
 * whatever it does not handle goes on to its receiver unchanged.
 */
#include "ui/window/CyrillicLayoutShortcuts.h"

#include <QAction>
#include <QChar>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

namespace tablitsa {

CyrillicLayoutShortcuts::CyrillicLayoutShortcuts(QWidget* window)
    : QObject(window), window_(window) {}

int CyrillicLayoutShortcuts::LatinKeyOf(int key) {
    // ЙЦУКЕН over QWERTY, row by row.
    static constexpr struct {
        char16_t cyrillic;
        int latin;
    } kKeys[] = {
        {u'Й', Qt::Key_Q},         {u'Ц', Qt::Key_W},           {u'У', Qt::Key_E},
        {u'К', Qt::Key_R},         {u'Е', Qt::Key_T},           {u'Н', Qt::Key_Y},
        {u'Г', Qt::Key_U},         {u'Ш', Qt::Key_I},           {u'Щ', Qt::Key_O},
        {u'З', Qt::Key_P},         {u'Х', Qt::Key_BracketLeft}, {u'Ъ', Qt::Key_BracketRight},
        {u'Ф', Qt::Key_A},         {u'Ы', Qt::Key_S},           {u'В', Qt::Key_D},
        {u'А', Qt::Key_F},         {u'П', Qt::Key_G},           {u'Р', Qt::Key_H},
        {u'О', Qt::Key_J},         {u'Л', Qt::Key_K},           {u'Д', Qt::Key_L},
        {u'Ж', Qt::Key_Semicolon}, {u'Э', Qt::Key_Apostrophe},  {u'Я', Qt::Key_Z},
        {u'Ч', Qt::Key_X},         {u'С', Qt::Key_C},           {u'М', Qt::Key_V},
        {u'И', Qt::Key_B},         {u'Т', Qt::Key_N},           {u'Ь', Qt::Key_M},
        {u'Б', Qt::Key_Comma},     {u'Ю', Qt::Key_Period},      {u'Ё', Qt::Key_QuoteLeft},
    };
    // Qt's codes for keys without a character lie above 0xFFFF. Cut to 16 bits they would pass for
    // characters: Key_F1, 0x01000030, would become "0".
    if (key <= 0 || key > 0xFFFF) {
        return 0;
    }
    // The table holds capitals only, so a small letter is raised first: "с" (U+0441) becomes "С"
    // (U+0421) and gives Key_C.
    const char16_t upper = QChar(static_cast<char16_t>(key)).toUpper().unicode();
    for (const auto& k : kKeys) {
        if (k.cyrillic == upper) {
            return k.latin;
        }
    }
    return 0;
}

bool CyrillicLayoutShortcuts::eventFilter(QObject* watched, QEvent* event) {
    // The widget test must come before the cast. The window test leaves keys pressed in other
    // windows, dialogs included, alone.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() ||
        static_cast<QWidget*>(watched)->window() != window_) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    // Without Ctrl the letter is ordinary typing and must reach the focused control.
    if (!(modifiers & Qt::ControlModifier)) {
        return false;
    }
    const int latin = LatinKeyOf(key->key());
    if (latin == 0) {
        return false;
    }
    // The modifiers stay in the comparison: Ctrl+А matches Ctrl+F, but Ctrl+Shift+А only
    // Ctrl+Shift+F.
    const QKeySequence pressed(QKeyCombination(modifiers, Qt::Key(latin)));
    for (QAction* action : window_->actions()) {
        if (action->isEnabled() && action->shortcut() == pressed) {
            action->trigger();
            // The key is used up: returning false would also deliver it to the focused widget.
            // Only the first enabled match runs.
            return true;
        }
    }
    return false;
}

}  // namespace tablitsa
