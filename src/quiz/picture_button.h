#pragma once
// The quiz window's picture buttons: a borderless picture of a word in gold
// letters on black, clicked like a button, with the window's own arrow
// pointer. The artwork is drawn here, at the size the layout gives.

#include <QPixmap>
#include <QWidget>

namespace parlova {

class PictureButton : public QWidget {
    Q_OBJECT

public:
    PictureButton(const QString &word, QWidget *parent);

    QString word() const { return word_; }
    const QPixmap &picture() const { return picture_; }

    // A click from the keyboard (Return, Space) or from assistive technology.
    Q_INVOKABLE void click();

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QString word_;
    QPixmap picture_;
    bool pressed_ { false };
};

// The word in gold letters on black, size in logical pixels.
QPixmap goldWordPicture(const QString &word, QSize size, qreal devicePixelRatio = 1.0);

// The arrow pointer of the picture buttons: a gold arrow with a black edge.
QCursor pictureButtonPointer();

} // namespace parlova
