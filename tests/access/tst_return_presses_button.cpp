// Return on a focused push button presses it, in any window of the program;
// other keys, other controls and Return with a modifier are left alone.

#include "access/return_presses_button.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace parlova;

// Checks the Return handling that installReturnPressesButtons puts on the application: first
// single events sent straight to a button, then keys typed into a shown window so that they take
// the real focus path.
class tst_return_presses_button : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Installing twice must not press twice.
        installReturnPressesButtons(QCoreApplication::instance());
        // initTestCase runs once before the other tests, so every row below runs with the handler
        // installed twice; the rows that expect exactly one click would count two if the second
        // install also pressed.
        installReturnPressesButtons(QCoreApplication::instance());
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("autoRepeat");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("presses");

        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << false << true << 1;
        QTest::newRow("Enter on the keypad")
            << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false << true << 1;
        // The event is marked auto-repeated, as a held key sends after the first press; such an
        // event must give no click.
        QTest::newRow("held Return presses once")
            << int(Qt::Key_Return) << int(Qt::NoModifier) << true << true << 0;
        QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << false << true << 0;
        QTest::newRow("Shift+Return") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false << true << 0;
        // A disabled button still receives the event but must not emit clicked.
        QTest::newRow("disabled button") << int(Qt::Key_Return) << int(Qt::NoModifier) << false << false << 0;
        QTest::newRow("another key") << int(Qt::Key_A) << int(Qt::NoModifier) << false << true << 0;
    }
    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, autoRepeat);
        QFETCH(bool, enabled);
        QFETCH(int, presses);

        // The window is never shown: sendEvent hands the event to the button directly, without
        // focus, so each row tests only what happens to that one event.
        QWidget window;
        auto *button = new QPushButton(QStringLiteral("Section A"), &window);
        button->setEnabled(enabled);
        int clicked = 0;
        connect(button, &QPushButton::clicked, this, [&clicked] { ++clicked; });
        // The event carries no text; the modifiers come back from the int column.
        QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), QString(), autoRepeat);
        QApplication::sendEvent(button, &press);
        QCOMPARE(clicked, presses);
    }

    // Through the real focus path: the focused button takes the key, while
    // Return in a text box and on a check box is theirs as before.
    void focusedControl()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *first = new QPushButton(QStringLiteral("Yes"));
        auto *second = new QPushButton(QStringLiteral("No"));
        auto *box = new QLineEdit;
        auto *check = new QCheckBox(QStringLiteral("Show Answers"));
        for (QWidget *w : std::initializer_list<QWidget *> { first, second, box, check })
            layout->addWidget(w);
        QStringList pressed;
        connect(first, &QPushButton::clicked, this, [&] { pressed << "Yes"; });
        connect(second, &QPushButton::clicked, this, [&] { pressed << "No"; });
        int returnsInBox = 0;
        connect(box, &QLineEdit::returnPressed, this, [&] { ++returnsInBox; });
        window.show();
        window.activateWindow();
        // keyClick below goes to QApplication::focusWidget(), which belongs to the active window,
        // so the test waits for activation before moving focus.
        QVERIFY(QTest::qWaitForWindowActive(&window));

        second->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(pressed, QStringList { "No" });
        box->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The line edit still emits its own returnPressed; the last check shows no button was
        // clicked on the way.
        QCOMPARE(returnsInBox, 1);
        check->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Return on the check box leaves it unchecked.
        QVERIFY(!check->isChecked());
        first->setFocus();
        // Keypad Enter, sent with KeypadModifier as a keypad delivers it, presses the first
        // button, so "Yes" is added after "No".
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(pressed, QStringList({ "No", "Yes" }));
    }
};

QTEST_MAIN(tst_return_presses_button)
#include "tst_return_presses_button.moc"
