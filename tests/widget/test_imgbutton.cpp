// The image button: which image it shows, its caption, its group and its mouse events.
#include "ui/CorviImgButton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {
QPixmap solid(const QColor& c) {
    QPixmap pm(12, 10);
    pm.fill(c);
    return pm;
}

const QPixmap& normal() {
    static const QPixmap pm = solid(Qt::white);
    return pm;
}
const QPixmap& over() {
    static const QPixmap pm = solid(Qt::yellow);
    return pm;
}
const QPixmap& down() {
    static const QPixmap pm = solid(Qt::red);
    return pm;
}
const QPixmap& disabled() {
    static const QPixmap pm = solid(Qt::gray);
    return pm;
}

bool same(const QPixmap& a, const QPixmap& b) {
    return a.toImage().convertToFormat(QImage::Format_ARGB32) ==
           b.toImage().convertToFormat(QImage::Format_ARGB32);
}

void mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, QPoint pos = {2, 2}) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}
void press(QWidget* w, Qt::MouseButton b = Qt::LeftButton) {
    mouse(w, QEvent::MouseButtonPress, b);
}
void release(QWidget* w, Qt::MouseButton b = Qt::LeftButton, QPoint pos = {2, 2}) {
    mouse(w, QEvent::MouseButtonRelease, b, pos);
}
void moveOver(QWidget* w) {
    QMouseEvent e(QEvent::MouseMove, QPointF(3, 3), w->mapToGlobal(QPointF(3, 3)), Qt::NoButton,
                  Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}
void leave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(w, &e);
}

TCorviImgButtom* makeButton(QWidget* parent, bool withDisabledImage = true) {
    auto* b = new TCorviImgButtom(parent);
    b->SetOverImage(over());
    b->SetDownImage(down());
    if (withDisabledImage)
        b->SetDisableImage(disabled());
    b->SetNormalImage(normal());
    return b;
}
} // namespace

TEST(ImgButton, StartsAsMade) {
    TCorviImgButtom b;
    EXPECT_EQ(b.size(), QSize(40, 24));
    EXPECT_EQ(b.MouseStatus(), CMouseNone);
    EXPECT_TRUE(b.Enabled());
    EXPECT_FALSE(b.Down());
    EXPECT_EQ(b.GroupIndex(), 0);
    EXPECT_TRUE(b.Picture().isNull());
    EXPECT_EQ(b.focusPolicy(), Qt::NoFocus); // keys leave the focus in the edit box
}

TEST(ImgButton, ImageByPointerDownAndEnabled) {
    enum Pointer { None, Over, Pressed };
    const struct {
        Pointer pointer;
        bool isDown, enabled, hasDisabledImage;
        const QPixmap& (*expected)();
    } cases[] = {
        {None, false, true, true, normal},       {None, true, true, true, down},
        {Over, false, true, true, over},         {Over, true, true, true, down},
        {Pressed, false, true, true, normal},    {Pressed, true, true, true, down},
        {None, false, false, true, disabled},    {None, true, false, true, disabled},
        {Over, false, false, true, disabled},    {Over, true, false, true, disabled},
        {Pressed, false, false, true, disabled}, {Pressed, true, false, true, disabled},
        {None, false, false, false, normal},     {Over, false, false, false, over},
        {Pressed, true, false, false, down},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "pointer " << c.pointer << " down " << c.isDown << " enabled " << c.enabled
                     << " disabled image " << c.hasDisabledImage);
        QWidget window;
        TCorviImgButtom* b = makeButton(&window, c.hasDisabledImage);
        if (c.pointer == Over)
            moveOver(b);
        if (c.pointer == Pressed)
            press(b);
        EXPECT_EQ(b->MouseStatus(), c.pointer == None   ? CMouseNone
                                    : c.pointer == Over ? CMouseMove
                                                        : CMouseDown);
        b->SetDown(c.isDown);
        b->SetEnabled(c.enabled);
        EXPECT_EQ(b->Enabled(), c.enabled);
        EXPECT_TRUE(same(b->Picture(), c.expected()));
    }
}

TEST(ImgButton, PointerStatesFollowTheMouse) {
    QWidget window;
    TCorviImgButtom* b = makeButton(&window);
    moveOver(b);
    EXPECT_EQ(b->MouseStatus(), CMouseMove);
    moveOver(b); // further moves change nothing
    EXPECT_EQ(b->MouseStatus(), CMouseMove);
    press(b);
    EXPECT_EQ(b->MouseStatus(), CMouseDown);
    EXPECT_TRUE(same(b->Picture(), normal())); // pressing alone does not look pressed
    release(b);
    EXPECT_EQ(b->MouseStatus(), CMouseMove);
    leave(b);
    EXPECT_EQ(b->MouseStatus(), CMouseNone);
    EXPECT_TRUE(same(b->Picture(), normal()));
    // A release after the pointer left (outside the control) leaves the state alone.
    press(b);
    leave(b);
    release(b, Qt::LeftButton, QPoint(-5, -5));
    EXPECT_EQ(b->MouseStatus(), CMouseNone);
}

TEST(ImgButton, MissingImagesKeepThePicture) {
    QWidget window;
    // A key without an over image keeps its down image after the release until the pointer
    // leaves, as the keypad's keys do when the window clears Down on release.
    auto* key = new TCorviImgButtom(&window);
    key->SetDownImage(down());
    key->SetNormalImage(normal());
    press(key);
    key->SetDown(true);
    release(key);
    key->SetDown(false);
    EXPECT_TRUE(same(key->Picture(), down()));
    leave(key);
    EXPECT_TRUE(same(key->Picture(), normal()));

    // Without a normal image the picture the window gave stays.
    auto* bare = new TCorviImgButtom(&window);
    bare->SetPicture(over());
    bare->RefreshImage();
    EXPECT_TRUE(same(bare->Picture(), over()));

    // A new over image shows only at the next change of state.
    TCorviImgButtom* b = makeButton(&window);
    moveOver(b);
    b->SetOverImage(disabled());
    EXPECT_TRUE(same(b->Picture(), over()));
    b->RefreshImage();
    EXPECT_TRUE(same(b->Picture(), disabled()));
}

TEST(ImgButton, GroupRelease) {
    QWidget window;
    QWidget inner(&window); // members of one window, wherever they sit in it
    TCorviImgButtom* a = makeButton(&window);
    TCorviImgButtom* b = makeButton(&inner);
    TCorviImgButtom* other = makeButton(&window);
    TCorviImgButtom* loose = makeButton(&window);
    a->SetGroupIndex(1);
    b->SetGroupIndex(1);
    other->SetGroupIndex(2);

    b->SetDown(true);
    other->SetDown(true);
    loose->SetDown(true);
    a->SetDown(true);
    EXPECT_TRUE(a->Down());
    EXPECT_FALSE(b->Down());
    EXPECT_TRUE(same(b->Picture(), normal()));
    EXPECT_TRUE(other->Down()); // another group
    EXPECT_TRUE(loose->Down()); // no group

    b->SetDown(true);
    EXPECT_FALSE(a->Down());
    // Down false releases the whole group.
    a->SetDown(true);
    a->SetDown(false);
    EXPECT_FALSE(a->Down() || b->Down());
    // Group 0 never releases others.
    loose->SetDown(true);
    EXPECT_TRUE(other->Down());
}

TEST(ImgButton, ClicksAndMouseEvents) {
    QWidget window;
    TCorviImgButtom* b = makeButton(&window);
    QSignalSpy clicks(b, &TCorviImgButtom::clicked);
    QSignalSpy doubles(b, &TCorviImgButtom::doubleClicked);
    QSignalSpy downs(b, &TCorviImgButtom::mouseDown);
    QSignalSpy ups(b, &TCorviImgButtom::mouseUp);

    press(b);
    release(b);
    EXPECT_EQ(clicks.count(), 1);
    // The second press of a double click: a double click, and its release is no extra click.
    mouse(b, QEvent::MouseButtonDblClick, Qt::LeftButton);
    release(b);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(doubles.count(), 1);
    EXPECT_EQ(downs.count(), 2);
    EXPECT_EQ(ups.count(), 2);
    // Released outside: no click.
    press(b);
    release(b, Qt::LeftButton, QPoint(500, 500));
    EXPECT_EQ(clicks.count(), 1);

    // The right button changes nothing but still reaches the window.
    leave(b);
    press(b, Qt::RightButton);
    EXPECT_EQ(b->MouseStatus(), CMouseNone);
    release(b, Qt::RightButton);
    EXPECT_EQ(b->MouseStatus(), CMouseNone);
    EXPECT_EQ(downs.last().at(1).value<Qt::MouseButton>(), Qt::RightButton);
    EXPECT_EQ(ups.count(), 4);
    EXPECT_EQ(clicks.count(), 1);

    // Disabled: no click, no events, no state change.
    b->SetEnabled(false);
    press(b);
    release(b);
    moveOver(b);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(downs.count(), 4);
    EXPECT_EQ(b->MouseStatus(), CMouseNone);
    b->SetEnabled(true);
    press(b);
    release(b);
    EXPECT_EQ(clicks.count(), 2);
}

TEST(ImgButton, CaptionDrawnOnACleanCopy) {
    QWidget window;
    TCorviImgButtom* b = makeButton(&window);
    QFont font;
    font.setPixelSize(8);
    b->SetFont(font);
    b->SetCaptionColor(Qt::black);
    b->SetCaption(QStringLiteral("7"));
    EXPECT_FALSE(same(b->Picture(), normal()));
    EXPECT_TRUE(same(b->NormalImage(), normal())); // the source stays clean
    const QImage once = b->Picture().toImage();
    b->SetDown(true);
    b->SetDown(false);
    EXPECT_EQ(b->Picture().toImage(), once); // drawn once per refresh, never on top of itself

    // Wider than the picture: drawn from left of its edge and clipped, without harm.
    b->SetCaption(QStringLiteral("a caption far wider than twelve pixels"));
    EXPECT_EQ(b->Picture().size(), normal().size());
    b->SetCaption(QString());
    EXPECT_TRUE(same(b->Picture(), normal()));
}

TEST(ImgButton, AutoSizeTakesThePictureSize) {
    QWidget window;
    TCorviImgButtom* b = makeButton(&window);
    b->SetAutoSize(true);
    EXPECT_EQ(b->size(), QSize(12, 10));
}
