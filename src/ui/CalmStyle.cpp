/*
 * Draws the indicators of tick boxes and option buttons from painted pixmaps and leaves other
 * primitives and metrics to Fusion. The metrics reserve the same kIndicator square that the
 * drawing fills, so the two have to change together.
 */
#include "ui/CalmStyle.h"

#include "ui/UiArt.h"

#include <QCheckBox>
#include <QPainter>
#include <QRadioButton>
#include <QStyleFactory>
#include <QStyleOption>

// The proxy takes ownership of the Fusion style made here.
TCalmStyle::TCalmStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void TCalmStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const {
    if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const TButtonLooks looks = element == PE_IndicatorCheckBox ? UiArt::TickLooks(kIndicator)
                                                               : UiArt::RadioLooks(kIndicator);
    const QStyle::State st = option->state;
    // The first match wins, so an enabled control that is on keeps its down look under the
    // pointer.
    const QPixmap& pm = !(st & State_Enabled)    ? looks.disabled
                        : (st & State_On)        ? looks.down
                        : (st & State_MouseOver) ? looks.over
                                                 : looks.normal;
    painter->drawPixmap(option->rect.topLeft(), pm);
}

int TCalmStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                            const QWidget* widget) const {
    switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
        return kIndicator;
    case PM_CheckBoxLabelSpacing:
    case PM_RadioButtonLabelSpacing:
        return 4;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

// QWidget::setStyle takes no ownership, so this style has to outlive the controls. The search goes
// through the whole subtree but finds just what exists now; controls added later need another
// call.
void TCalmStyle::ApplyTo(QWidget* root) {
    for (QCheckBox* b : root->findChildren<QCheckBox*>())
        b->setStyle(this);
    for (QRadioButton* b : root->findChildren<QRadioButton*>())
        b->setStyle(this);
}
