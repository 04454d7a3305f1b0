/*
 * Renders SVG resources into pixmaps and collects them in a QIcon, which picks the best fit when
 * it is drawn. AppIcon and ToolbarIcon register the resources first, then call AddRendered for
 * each size.
 */
#include "app/icons.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// Resources of a static library are registered only when asked for by name.
static void RegisterIconResources() {
    // The macro must be expanded outside any namespace, so this function stays out of the unnamed
    // one below.
    Q_INIT_RESOURCE(quorvane);
}

namespace {

void AddRendered(QIcon& icon, QSvgRenderer& renderer, QSize size) {
    // Twice the size too, for high-density screens.
    for (const int scale : {1, 2}) {
        QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        QPixmap pixmap = QPixmap::fromImage(image);
        // At scale 2 a 16 x 15 icon has 32 x 30 pixels; the ratio keeps its logical size at 16 x
        // 15.
        pixmap.setDevicePixelRatio(scale);
        icon.addPixmap(pixmap);
    }
}

}  // namespace

QIcon AppIcon() {
    RegisterIconResources();
    QIcon icon;
    QSvgRenderer small(QStringLiteral(":/icons/quorvane-16.svg"));
    AddRendered(icon, small, QSize(16, 16));
    QSvgRenderer large(QStringLiteral(":/icons/quorvane.svg"));
    AddRendered(icon, large, QSize(32, 32));
    AddRendered(icon, large, QSize(48, 48));
    return icon;
}

QIcon ToolbarIcon(const char* resourcePath) {
    RegisterIconResources();
    QIcon icon;
    QSvgRenderer renderer(QString::fromLatin1(resourcePath));
    AddRendered(icon, renderer, kToolbarImageSize);
    return icon;
}
