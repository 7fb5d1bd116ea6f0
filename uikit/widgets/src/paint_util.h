#pragma once
// Small drawing helpers shared by the widgets.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QStringList>

class QMimeData;

namespace uikit::paint_util {

// A frame `width` pixels wide inside `r`: top and left edges in `topLeft`, bottom and right
// in `bottomRight`. `r` is left unchanged.
void frame3d(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight, int width);

// A copy of `img` in which every pixel of colour `key` is fully transparent.
QImage keyedTransparent(const QImage& img, const QColor& key);

// Size of a picture of `source` size resampled to fit into `dest` (never distorted).
QSize halftoneSize(const QSize& source, const QSize& dest, bool fit);

// Draws `img` repeatedly from (0, 0) over `area`; an empty picture draws nothing.
void tile(QPainter& p, const QImage& img, const QSize& area);

// The local file names carried by a drop, whole and in drop order.
QStringList localFiles(const QMimeData* data);
bool hasLocalFiles(const QMimeData* data);

}  // namespace uikit::paint_util
