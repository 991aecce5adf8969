#pragma once

#include <QProxyStyle>

// The tick boxes and option marks of the project's painted looks for ordinary Qt controls.
class TCalmStyle : public QProxyStyle {
    Q_OBJECT
public:
    static constexpr int kIndicator = 20;

    TCalmStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;

    // Gives every tick box and option control under root this style.
    void ApplyTo(QWidget* root);
};
