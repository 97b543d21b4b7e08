/*
 * Draws the app's icons and small pictures with QPainter calls instead of loading image files.
 * paintAppIcon maps a 24-unit grid onto the target box, then draws the icon itself or hands it to
 * one of the grouped helpers, which work purely in grid units. One appIcon overload wraps this in
 * an icon engine that looks up its colour at each paint, the other bakes a fixed colour into
 * pixmaps, and appIconButton builds on the first. appAsset stands apart: it picks a picture by
 * name and draws it in its own coordinates, returning a null pixmap for a name it does not know.
 */
#include "app/ui/app_icons.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include "app/ui/app_design.h"
#include "app/ui/plain_tooltip.h"

namespace {

// Icons are drawn on a 24-unit grid, the usual icon design box.
constexpr qreal kGrid = 24.0;

// The width is in grid units, because the painter is already scaled when this pen is used: 1.8 on
// a 20 px box comes out as 1.8 * 20 / 24 = 1.5 px. The round cap also matters to the icons that
// call drawPoint, since it turns a single point into a round dot as wide as the pen.
QPen linePen(const QColor& color, qreal width) {
  QPen pen(color, width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

// Used for the crossed-out cloud. The plain cloud and the download cloud build their own, slightly
// different outline further down, so a change here does not reach them.
QPainterPath cloudPath() {
  QPainterPath cloud;
  cloud.moveTo(7, 18);
  cloud.cubicTo(3, 18, 2.5, 12, 6.5, 11.5);
  cloud.cubicTo(7, 6, 15, 5, 16.5, 10);
  cloud.cubicTo(21.5, 10, 22, 18, 17, 18);
  cloud.closeSubpath();
  return cloud;
}

// The rays sit 45 degrees apart and run from radius 7.2 to 9.6, which leaves a gap around the disc
// of radius 4.2. For i = 2 the angle is 90 degrees and, as y grows downwards, the ray goes from
// (12, 19.2) to (12, 21.6), straight down.
void drawSun(QPainter& p, const QColor& color) {
  p.setPen(linePen(color, 1.8));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(12, 12), 4.2, 4.2);
  for (int i = 0; i < 8; ++i) {
    const qreal angle = i * M_PI / 4;
    p.drawLine(QPointF(12 + 7.2 * std::cos(angle), 12 + 7.2 * std::sin(angle)),
               QPointF(12 + 9.6 * std::cos(angle), 12 + 9.6 * std::sin(angle)));
  }
}

// The crescent is a disc minus a second disc set up and to the right. The bite reaches x = 24.5,
// past the moon's own edge at 20.5, so it has to be a real subtraction: putting both circles into
// one path would also fill the part of the bite that lies outside the moon.
void drawMoon(QPainter& p, const QColor& color) {
  QPainterPath disc;
  disc.addEllipse(QPointF(12, 12), 8.5, 8.5);
  QPainterPath bite;
  bite.addEllipse(QPointF(17, 7.5), 7.5, 7.5);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawPath(disc.subtracted(bite));
}

// The shoulders end at (6.2, 18.4) and (17.8, 18.4), about 8.64 units from the centre. The ring's
// stroke starts at 9.5 - 0.85 = 8.65, so the curve's round caps run into the ring. Moving the ends
// or thinning the pen opens a gap there.
void drawAccount(QPainter& p, const QColor& color) {
  p.setPen(linePen(color, 1.7));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
  p.drawEllipse(QPointF(12, 9.5), 3.3, 3.3);
  QPainterPath shoulders;
  shoulders.moveTo(6.2, 18.4);
  shoulders.cubicTo(7.5, 15.2, 16.5, 15.2, 17.8, 18.4);
  p.drawPath(shoulders);
}

void drawApple(QPainter& p, const QColor& color) {
  QPainterPath body;
  body.moveTo(12, 7.6);
  body.cubicTo(9.5, 5.8, 4.8, 6.6, 4.8, 12.2);
  body.cubicTo(4.8, 16.8, 8.0, 21.0, 9.8, 21.0);
  body.cubicTo(11.0, 21.0, 11.2, 20.3, 12.0, 20.3);
  body.cubicTo(12.8, 20.3, 13.0, 21.0, 14.2, 21.0);
  body.cubicTo(16.0, 21.0, 19.2, 16.8, 19.2, 12.2);
  body.cubicTo(19.2, 6.6, 14.5, 5.8, 12.0, 7.6);
  QPainterPath bite;
  bite.addEllipse(QPointF(20.2, 12.0), 2.4, 2.8);
  QPainterPath leaf;
  leaf.moveTo(12.2, 6.6);
  leaf.cubicTo(12.0, 4.4, 13.6, 2.8, 15.6, 2.6);
  leaf.cubicTo(15.8, 4.8, 14.2, 6.4, 12.2, 6.6);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawPath(body.subtracted(bite));
  p.drawPath(leaf);
}

// A sheet of paper with its top right corner folded.
QPainterPath pageOutline() {
  QPainterPath page;
  page.moveTo(6, 3.5);
  page.lineTo(14, 3.5);
  // This slanted edge is the fold. The File icon draws the flap from the same two points, (14,
  // 3.5) and (18.5, 8), so moving them here means moving them there as well.
  page.lineTo(18.5, 8);
  page.lineTo(18.5, 20.5);
  page.lineTo(6, 20.5);
  page.closeSubpath();
  return page;
}

void drawDocument(QPainter& p, const QColor& color) {
  p.setPen(linePen(color, 1.7));
  p.setBrush(Qt::NoBrush);
  p.drawPath(pageOutline());
  p.drawLine(QPointF(9, 12), QPointF(15.5, 12));
  p.drawLine(QPointF(9, 15.5), QPointF(15.5, 15.5));
}

// Both calendar icons share this frame, and `grid` chooses what fills it: six dots when true, two
// lines of text when false. The EventAvailable icon repeats the frame's coordinates on its own, so
// a change to the frame belongs in both places.
void drawCalendar(QPainter& p, const QColor& color, bool grid) {
  p.setPen(linePen(color, 1.7));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(4, 5.5, 16, 15), 2, 2);
  p.drawLine(QPointF(4, 10), QPointF(20, 10));
  p.drawLine(QPointF(8.5, 3.5), QPointF(8.5, 7));
  p.drawLine(QPointF(15.5, 3.5), QPointF(15.5, 7));
  if (grid) {
    // Three columns by two rows of single points, which show as dots 1.7 units wide because of the
    // pen's round cap.
    for (const qreal x : {8.0, 12.0, 16.0}) {
      p.drawPoint(QPointF(x, 13.5));
      p.drawPoint(QPointF(x, 17));
    }
  } else {
    p.drawLine(QPointF(7.5, 13.5), QPointF(16.5, 13.5));
    p.drawLine(QPointF(7.5, 17), QPointF(13, 17));
  }
}

// paintAppIcon sends every icon it does not list to this helper, so a new icon needs a case here
// or a route to another helper. Without either it falls to the empty default and paints nothing,
// with no warning. Pen and brush start out as outline only; cases that fill change them freely, as
// paintAppIcon restores the painter afterwards.
void drawWorkspaceIcon(QPainter& p, AppIcon icon, const QColor& color) {
  p.setPen(linePen(color, 1.7));
  p.setBrush(Qt::NoBrush);
  switch (icon) {
    case AppIcon::Folder:
      p.drawPolygon(QPolygonF({QPointF(3.5, 6), QPointF(9.5, 6), QPointF(11.5, 8), QPointF(20.5, 8),
                               QPointF(20.5, 18.5), QPointF(3.5, 18.5)}));
      break;
    case AppIcon::Login:
      p.drawPolyline(QPolygonF({QPointF(13, 4), QPointF(19.5, 4), QPointF(19.5, 20), QPointF(13, 20)}));
      p.drawLine(QPointF(4, 12), QPointF(14.5, 12));
      p.drawPolyline(QPolygonF({QPointF(11, 8.5), QPointF(14.5, 12), QPointF(11, 15.5)}));
      break;
    case AppIcon::CloudOff: {
      p.drawPath(cloudPath());
      p.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
      break;
    }
    case AppIcon::Dashboard:
      p.drawRect(QRectF(4, 4, 7, 9));
      p.drawRect(QRectF(13, 4, 7, 5));
      p.drawRect(QRectF(4, 15, 7, 5));
      p.drawRect(QRectF(13, 11, 7, 9));
      break;
    case AppIcon::History:
      // drawArc takes sixteenths of a degree, counted counter-clockwise from three o'clock, and a
      // negative span runs clockwise. This one starts at 200 degrees, just below the left side,
      // and sweeps 330 clockwise to 230, which leaves a 30 degree opening at the lower left
      // beneath the arrowhead.
      p.drawArc(QRectF(4, 4, 16, 16), 200 * 16, -330 * 16);
      p.drawPolyline(QPolygonF({QPointF(2.5, 9), QPointF(4.5, 12), QPointF(7.5, 10)}));
      p.drawPolyline(QPolygonF({QPointF(12, 8), QPointF(12, 12.5), QPointF(15, 14.5)}));
      break;
    case AppIcon::Star: {
      QPolygonF star;
      // Ten corners, 36 degrees apart, alternate between radius 9 for the points and 4 for the
      // notches. The first angle is -90 degrees, so corner 0 is the top point at (12, 3.8). The
      // centre is at y = 12.8 because the lower points reach down only 9 * sin 54 = 7.3 units, to
      // about 20.1; the star then spans 3.8 to 20.1, close to the middle of the grid.
      for (int i = 0; i < 10; ++i) {
        const qreal radius = i % 2 == 0 ? 9.0 : 4.0;
        const qreal angle = -M_PI / 2 + i * M_PI / 5;
        star << QPointF(12 + radius * std::cos(angle), 12.8 + radius * std::sin(angle));
      }
      p.drawPolygon(star);
      break;
    }
    case AppIcon::LastPage:
      p.drawPolyline(QPolygonF({QPointF(7, 6.5), QPointF(12.5, 12), QPointF(7, 17.5)}));
      p.drawLine(QPointF(17, 6), QPointF(17, 18));
      break;
    case AppIcon::Adjust:
      p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
      // Set after the outer ring is drawn; with the brush filled earlier, the ring would become a
      // solid disc and swallow the dot.
      p.setBrush(color);
      p.drawEllipse(QPointF(12, 12), 2.5, 2.5);
      break;
    case AppIcon::TrendingUp:
      p.drawPolyline(QPolygonF({QPointF(3.5, 17), QPointF(9.5, 11), QPointF(13, 14.5), QPointF(20, 7.5)}));
      p.drawPolyline(QPolygonF({QPointF(15, 7.5), QPointF(20, 7.5), QPointF(20, 12.5)}));
      break;
    case AppIcon::Article:
      p.drawRoundedRect(QRectF(4.5, 4.5, 15, 15), 2, 2);
      p.drawLine(QPointF(8, 9), QPointF(16, 9));
      p.drawLine(QPointF(8, 12.5), QPointF(16, 12.5));
      p.drawLine(QPointF(8, 16), QPointF(13, 16));
      break;
    case AppIcon::EventNote:
      drawCalendar(p, color, false);
      break;
    case AppIcon::Calendar:
      drawCalendar(p, color, true);
      break;
    case AppIcon::LinkOff:
      // From 90 degrees, a span of 180 draws the left half of the ellipse, and the matching -180
      // further down draws the right half of its partner. The halves end at x = 7 and x = 17,
      // exactly where the short bars start, so arcs and bars read as one line.
      p.drawArc(QRectF(2.5, 8, 9, 8), 90 * 16, 180 * 16);
      p.drawLine(QPointF(7, 8), QPointF(9.5, 8));
      p.drawLine(QPointF(7, 16), QPointF(9.5, 16));
      p.drawArc(QRectF(12.5, 8, 9, 8), 90 * 16, -180 * 16);
      p.drawLine(QPointF(14.5, 8), QPointF(17, 8));
      p.drawLine(QPointF(14.5, 16), QPointF(17, 16));
      p.drawLine(QPointF(4, 4), QPointF(20, 20));
      break;
    case AppIcon::Link:
      // The broken link's two ends, closed and joined by a bar.
      p.drawArc(QRectF(2.5, 8, 9, 8), 90 * 16, 180 * 16);
      p.drawLine(QPointF(7, 8), QPointF(10, 8));
      p.drawLine(QPointF(7, 16), QPointF(10, 16));
      p.drawArc(QRectF(12.5, 8, 9, 8), 90 * 16, -180 * 16);
      p.drawLine(QPointF(14, 8), QPointF(17, 8));
      p.drawLine(QPointF(14, 16), QPointF(17, 16));
      p.drawLine(QPointF(8.5, 12), QPointF(15.5, 12));
      break;
    case AppIcon::Flag:
      p.drawLine(QPointF(6, 3.5), QPointF(6, 20.5));
      p.drawPolygon(
          QPolygonF({QPointF(6, 4.5), QPointF(18.5, 4.5), QPointF(15.5, 9), QPointF(18.5, 13.5), QPointF(6, 13.5)}));
      break;
    case AppIcon::File: {
      p.drawPath(pageOutline());
      // The flap of the folded corner, drawn over the slanted edge that pageOutline leaves.
      p.drawPolyline(QPolygonF({QPointF(14, 3.5), QPointF(14, 8), QPointF(18.5, 8)}));
      break;
    }
    case AppIcon::VerifiedUser: {
      QPainterPath shield;
      // The right side runs down to the tip at (12, 21) and the left side mirrors it about x = 12:
      // 19.5 pairs with 4.5 and 16.3 with 7.7. Change the points in pairs to keep the shield even.
      shield.moveTo(12, 3);
      shield.lineTo(19.5, 6);
      shield.lineTo(19.5, 11.5);
      shield.cubicTo(19.5, 16, 16.3, 19.6, 12, 21);
      shield.cubicTo(7.7, 19.6, 4.5, 16, 4.5, 11.5);
      shield.lineTo(4.5, 6);
      shield.closeSubpath();
      p.drawPath(shield);
      p.drawPolyline(QPolygonF({QPointF(8.5, 12), QPointF(11, 14.5), QPointF(15.5, 10)}));
      break;
    }
    case AppIcon::AddCard:
      // A card, its stripe, and a plus standing clear of its lower right corner.
      p.drawPolyline(QPolygonF({QPointF(14, 18.5), QPointF(4.5, 18.5), QPointF(3.5, 17.5), QPointF(3.5, 6.5),
                                QPointF(4.5, 5.5), QPointF(19.5, 5.5), QPointF(20.5, 6.5), QPointF(20.5, 12)}));
      p.drawLine(QPointF(3.5, 9.5), QPointF(20.5, 9.5));
      p.drawLine(QPointF(19, 14.5), QPointF(19, 21.5));
      p.drawLine(QPointF(15.5, 18), QPointF(22.5, 18));
      break;
    case AppIcon::PendingActions:
      // The board's outline stops at (11.5, 20.5) and (16.5, 10.5), leaving the lower right open.
      // The clock fills that corner, from 12 to 21 both ways. Nothing is erased under it, so a
      // closed outline would show through the clock face.
      p.drawPolyline(QPolygonF(
          {QPointF(11.5, 20.5), QPointF(4.5, 20.5), QPointF(4.5, 5.5), QPointF(16.5, 5.5), QPointF(16.5, 10.5)}));
      p.drawRoundedRect(QRectF(8, 3.5, 5, 3.5), 1, 1);
      p.drawEllipse(QPointF(16.5, 16.5), 4.5, 4.5);
      p.drawPolyline(QPolygonF({QPointF(16.5, 14), QPointF(16.5, 16.8), QPointF(18.3, 18)}));
      break;
    case AppIcon::Tune:
      // Each track is broken around its knob, so the knob reads at 18 px.
      for (const auto& [y, knob] : {std::pair{6.0, 15.0}, std::pair{12.0, 8.5}, std::pair{18.0, 13.0}}) {
        // For the first track, y = 6 with its knob at 15, the segments are 4 to 12.8 and 17.2 to
        // 20. The round caps and the knob's own half width take 0.85 each out of the 2.2, so about
        // half a unit stays clear on either side of the knob.
        p.drawLine(QPointF(4, y), QPointF(knob - 2.2, y));
        p.drawLine(QPointF(knob + 2.2, y), QPointF(20, y));
        p.drawLine(QPointF(knob, y - 2.5), QPointF(knob, y + 2.5));
      }
      break;
    case AppIcon::FormatQuote:
      // Two filled marks, each a block with a tail running down to the left.
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      for (const qreal x : {0.0, 8.0}) {
        // The offsets 0 and 8 put the two marks at x = 5 to 11 and 13 to 19, so the pair is
        // centred on 12.
        p.drawPolygon(QPolygonF({QPointF(x + 5, 7), QPointF(x + 11, 7), QPointF(x + 11, 13), QPointF(x + 9, 17),
                                 QPointF(x + 6, 17), QPointF(x + 8, 13), QPointF(x + 5, 13)}));
      }
      break;
    case AppIcon::AccountTree:
      p.drawRect(QRectF(2.5, 3.5, 7, 6));
      p.drawRect(QRectF(14.5, 3.5, 7, 6));
      p.drawRect(QRectF(14.5, 14.5, 7, 6));
      p.drawLine(QPointF(9.5, 6.5), QPointF(14.5, 6.5));
      // The branch leaves the upper connector at x = 12, midway between the boxes' facing edges at
      // 9.5 and 14.5, and drops to the middle of the lower box.
      p.drawPolyline(QPolygonF({QPointF(12, 6.5), QPointF(12, 17.5), QPointF(14.5, 17.5)}));
      break;
    case AppIcon::ArrowTurnLeft:
      p.drawPolyline(QPolygonF({QPointF(17.5, 4), QPointF(17.5, 15), QPointF(5.5, 15)}));
      p.drawPolyline(QPolygonF({QPointF(9.5, 11), QPointF(5.5, 15), QPointF(9.5, 19)}));
      break;
    case AppIcon::ArrowTurnRight:
      p.drawPolyline(QPolygonF({QPointF(6.5, 4), QPointF(6.5, 15), QPointF(18.5, 15)}));
      p.drawPolyline(QPolygonF({QPointF(14.5, 11), QPointF(18.5, 15), QPointF(14.5, 19)}));
      break;
    case AppIcon::Checklist:
      // `y` is a row's base height. For 7 the tick runs through (3, 7), (5.5, 9.5) and (10, 5),
      // with its line beside it at 7.5.
      for (const qreal y : {7.0, 16.0}) {
        p.drawPolyline(QPolygonF({QPointF(3, y), QPointF(5.5, y + 2.5), QPointF(10, y - 2)}));
        p.drawLine(QPointF(13, y + 0.5), QPointF(21, y + 0.5));
      }
      break;
    case AppIcon::Compare:
      // The earlier half drawn whole with its picture, the later half only at
      // its corners, and the bar between them reaching past both.
      p.drawLine(QPointF(12, 2.5), QPointF(12, 21.5));
      p.drawPolyline(QPolygonF({QPointF(12, 5), QPointF(4.5, 5), QPointF(4.5, 19), QPointF(12, 19)}));
      p.drawPolyline(QPolygonF({QPointF(6.5, 16), QPointF(8.5, 12.5), QPointF(10, 14.5)}));
      p.drawPolyline(QPolygonF({QPointF(15, 5), QPointF(19.5, 5), QPointF(19.5, 8)}));
      p.drawPolyline(QPolygonF({QPointF(19.5, 16), QPointF(19.5, 19), QPointF(15, 19)}));
      break;
    case AppIcon::Info:
      p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
      p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
      // Filled only now, so that the ring above stays hollow. The pen is still on, which makes the
      // dot larger than its radius of 0.6: with half the stroke it reaches 1.45.
      p.setBrush(color);
      p.drawEllipse(QPointF(12, 7.8), 0.6, 0.6);
      break;
    default:
      break;
  }
}

// The icons of the navigation column.
void drawNavigationIcon(QPainter& p, AppIcon icon, const QColor& color) {
  p.setPen(linePen(color, 1.8));
  p.setBrush(Qt::NoBrush);
  switch (icon) {
    case AppIcon::Search:
    case AppIcon::SearchOff:
      // The handle starts at (14, 14), about 5.66 units from the lens centre, so it meets the rim
      // of radius 5.5 without entering the glass. SearchOff is the same picture with a slash on
      // top.
      p.drawEllipse(QPointF(10, 10), 5.5, 5.5);
      p.drawLine(QPointF(14, 14), QPointF(19.5, 19.5));
      if (icon == AppIcon::SearchOff) {
        p.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
      }
      break;
    case AppIcon::Forward:
      p.drawLine(QPointF(5, 12), QPointF(19, 12));
      p.drawLine(QPointF(13, 6), QPointF(19, 12));
      p.drawLine(QPointF(13, 18), QPointF(19, 12));
      break;
    case AppIcon::FilterOff:
      // The same funnel as the Filter and FilterFilled icons in drawFinishIcon. The points are
      // written out in both places and have to change together for the three icons to line up.
      p.drawPolygon(QPolygonF(
          {QPointF(4, 5), QPointF(20, 5), QPointF(14, 12.5), QPointF(14, 19), QPointF(10, 17), QPointF(10, 12.5)}));
      p.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
      break;
    case AppIcon::Upload:
      p.drawLine(QPointF(12, 4.5), QPointF(12, 15));
      p.drawPolyline(QPolygonF({QPointF(7.5, 9), QPointF(12, 4.5), QPointF(16.5, 9)}));
      p.drawPolyline(QPolygonF({QPointF(4.5, 15.5), QPointF(4.5, 19.5), QPointF(19.5, 19.5), QPointF(19.5, 15.5)}));
      break;
    case AppIcon::More:
      // The pen stays on around the filled dots, so each has a radius of 1.2 + 0.9 = 2.1 units.
      p.setBrush(color);
      for (const qreal y : {6.0, 12.0, 18.0}) {
        p.drawEllipse(QPointF(12, y), 1.2, 1.2);
      }
      break;
    case AppIcon::FirstPage:
      // The LastPage icon mirrored about x = 12: the arrow's tip is at 11.5 here and 12.5 there,
      // the bar at 7 here and 17 there.
      p.drawPolyline(QPolygonF({QPointF(17, 6.5), QPointF(11.5, 12), QPointF(17, 17.5)}));
      p.drawLine(QPointF(7, 6), QPointF(7, 18));
      break;
    case AppIcon::ExpandMore:
      p.drawPolyline(QPolygonF({QPointF(6.5, 9.5), QPointF(12, 15), QPointF(17.5, 9.5)}));
      break;
    case AppIcon::MenuBook:
      // Both pages share the spine from (12, 7) to (12, 19.5), and the right page mirrors the left
      // about x = 12.
      p.drawPolygon(QPolygonF({QPointF(12, 7), QPointF(7.5, 5), QPointF(3.5, 5.5), QPointF(3.5, 18), QPointF(7.5, 17.5),
                               QPointF(12, 19.5)}));
      p.drawPolygon(QPolygonF({QPointF(12, 7), QPointF(16.5, 5), QPointF(20.5, 5.5), QPointF(20.5, 18),
                               QPointF(16.5, 17.5), QPointF(12, 19.5)}));
      break;
    default:
      break;
  }
}

// The icons of the connection screens.
void drawConnectionIcon(QPainter& p, AppIcon icon, const QColor& color) {
  p.setPen(linePen(color, 1.8));
  p.setBrush(Qt::NoBrush);
  // Draws the two strokes of an arrowhead from its tip, using whatever pen is set at the time. `a`
  // and `b` are the far ends of the strokes, in grid units.
  const auto arrowHead = [&p](QPointF tip, QPointF a, QPointF b) {
    p.drawLine(tip, a);
    p.drawLine(tip, b);
  };
  switch (icon) {
    case AppIcon::Extension: {
      QPainterPath piece;
      piece.moveTo(5, 9);
      piece.lineTo(9, 9);
      // arcTo first draws a line from the current point to the start of the arc, here from (9, 9)
      // up to (9, 7.5). The negative sweep then goes clockwise over the top, so the knob bulges
      // out of the piece. The second arc does the same on the right side, starting from its top.
      piece.arcTo(QRectF(9, 5.5, 4, 4), 180, -180);
      piece.lineTo(17, 9);
      piece.lineTo(17, 12);
      piece.arcTo(QRectF(17, 12, 4, 4), 90, -180);
      piece.lineTo(17, 19);
      piece.lineTo(5, 19);
      piece.closeSubpath();
      p.drawPath(piece);
      break;
    }
    case AppIcon::OpenInBrowser:
      p.drawPolyline(QPolygonF({QPointF(11, 5), QPointF(5, 5), QPointF(5, 19), QPointF(19, 19), QPointF(19, 13)}));
      p.drawLine(QPointF(11, 13), QPointF(19, 5));
      arrowHead(QPointF(19, 5), QPointF(14, 5), QPointF(19, 10));
      break;
    case AppIcon::Sync:
      // Two arcs of 150 degrees, from 30 to 180 and from 210 to 360, leave two openings of 30
      // degrees. The first starts at (12 + 7 * cos 30, 12 - 7 * sin 30) = (18.1, 8.5), which is
      // the tip of the first arrowhead. The second half is the first turned by 180 degrees, so
      // each of its coordinates is 24 minus its counterpart.
      p.drawArc(QRectF(5, 5, 14, 14), 30 * 16, 150 * 16);
      p.drawArc(QRectF(5, 5, 14, 14), 210 * 16, 150 * 16);
      arrowHead(QPointF(18.1, 8.5), QPointF(18.6, 4.6), QPointF(14.6, 7.4));
      arrowHead(QPointF(5.9, 15.5), QPointF(5.4, 19.4), QPointF(9.4, 16.6));
      break;
    case AppIcon::CheckCircle:
      p.drawEllipse(QPointF(12, 12), 9, 9);
      p.drawPolyline(QPolygonF({QPointF(8, 12.5), QPointF(10.8, 15.2), QPointF(16.2, 9.2)}));
      break;
    case AppIcon::Copy:
      p.drawRoundedRect(QRectF(8.5, 8.5, 11, 12), 1.5, 1.5);
      // Of the sheet behind, only the left and top edges are drawn. The front sheet is an unfilled
      // outline and would not hide the rest.
      p.drawPolyline(QPolygonF({QPointF(5, 16), QPointF(5, 4.5), QPointF(15, 4.5)}));
      break;
    default:
      break;
  }
}

// Expects a painter already scaled to the grid and one of the icons that paintAppIcon routes here.
// Another icon changes pen and brush but draws nothing, so a new one needs both a case here and a
// label in paintAppIcon.
void drawShellIcon(QPainter& p, AppIcon icon, const QColor& color) {
  p.setPen(linePen(color, 1.7));
  p.setBrush(Qt::NoBrush);
  switch (icon) {
    case AppIcon::Error:
      p.drawEllipse(QPointF(12, 12), 9, 9);
      p.drawLine(QPointF(12, 7.5), QPointF(12, 13));
      // A single point, visible as the dot of the exclamation mark because linePen uses round
      // caps. The question mark's dot in Help works the same way.
      p.drawPoint(QPointF(12, 16.5));
      break;
    case AppIcon::Computer:
      p.drawRoundedRect(QRectF(3.5, 4.5, 17, 11.5), 1.5, 1.5);
      p.drawLine(QPointF(12, 16), QPointF(12, 19.5));
      p.drawLine(QPointF(8, 19.5), QPointF(16, 19.5));
      break;
    case AppIcon::Cloud: {
      QPainterPath cloud;
      // The same outline as in CloudDownload, but closed here, which adds the flat bottom edge
      // from (17, 18.5) back to (7, 18.5).
      cloud.moveTo(7, 18.5);
      cloud.cubicTo(3.5, 18.5, 2.5, 13.5, 6.5, 12.5);
      cloud.cubicTo(6.5, 7, 14.5, 5.5, 16.5, 10.5);
      cloud.cubicTo(21.5, 10.5, 22, 18.5, 17, 18.5);
      cloud.closeSubpath();
      p.drawPath(cloud);
      break;
    }
    case AppIcon::Note:
      // One continuous line: around the sheet, along the cut corner from (19.5, 14.5) to (14.5,
      // 19.5), then up and right to form the folded flap. The order of the points matters, since
      // the last three draw the fold.
      p.drawPolyline(QPolygonF({QPointF(14.5, 19.5), QPointF(4.5, 19.5), QPointF(4.5, 4.5), QPointF(19.5, 4.5),
                                QPointF(19.5, 14.5), QPointF(14.5, 19.5), QPointF(14.5, 14.5), QPointF(19.5, 14.5)}));
      p.drawLine(QPointF(8, 9), QPointF(16, 9));
      break;
    case AppIcon::Add:
      p.drawLine(QPointF(12, 5), QPointF(12, 19));
      p.drawLine(QPointF(5, 12), QPointF(19, 12));
      break;
    case AppIcon::Help: {
      p.drawEllipse(QPointF(12, 12), 9, 9);
      QPainterPath hook;
      hook.moveTo(9.5, 9.5);
      hook.cubicTo(9.5, 6.5, 14.5, 6.5, 14.5, 9.5);
      hook.cubicTo(14.5, 11.5, 12, 11.5, 12, 13.5);
      p.drawPath(hook);
      p.drawPoint(QPointF(12, 16.5));
      break;
    }
    case AppIcon::Settings:
      p.drawEllipse(QPointF(12, 12), 3, 3);
      p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
      // Eight teeth, 45 degrees apart, start on the outer ring at radius 6.5 and stick out to 9,
      // so no gap shows between ring and tooth.
      for (int i = 0; i < 8; ++i) {
        const qreal angle = i * M_PI / 4;
        p.drawLine(QPointF(12 + 6.5 * std::cos(angle), 12 + 6.5 * std::sin(angle)),
                   QPointF(12 + 9 * std::cos(angle), 12 + 9 * std::sin(angle)));
      }
      break;
    case AppIcon::Group:
      p.drawEllipse(QPointF(9, 9), 3, 3);
      p.drawEllipse(QPointF(16.5, 10), 2.5, 2.5);
      // A span of 180 degrees from 0 draws the upper half of the ellipse. For the front figure
      // that is an arch with its top at y = 14 and its ends at the ellipse's middle, y = 18.5. The
      // lower half of the rectangle stays empty.
      p.drawArc(QRectF(3.5, 14, 11, 9), 0, 180 * 16);
      p.drawArc(QRectF(13, 14.5, 8, 7), 0, 180 * 16);
      break;
    default:
      break;
  }
}

// The icons of the reader's strips, the collection screen and the organization page.
void drawFinishIcon(QPainter& p, AppIcon icon, const QColor& color) {
  p.setPen(linePen(color, 1.8));
  p.setBrush(Qt::NoBrush);
  // The direction follows from the two x values: the chevron points to whichever side `tipX` lies
  // of `backX`. ChevronLeft passes 9 and 15, ChevronRight the reverse.
  const auto chevron = [&p](qreal tipX, qreal backX) {
    p.drawPolyline(QPolygonF({QPointF(backX, 6.5), QPointF(tipX, 12), QPointF(backX, 17.5)}));
  };
  switch (icon) {
    case AppIcon::StarFilled: {
      // The same corners as the outlined Star in drawWorkspaceIcon. Keep radii and centre equal in
      // both, or the star will shift or change size when one icon replaces the other.
      QPolygonF star;
      for (int i = 0; i < 10; ++i) {
        const qreal radius = i % 2 == 0 ? 9.0 : 4.0;
        const qreal angle = -M_PI / 2 + i * M_PI / 5;
        star << QPointF(12 + radius * std::cos(angle), 12.8 + radius * std::sin(angle));
      }
      p.setBrush(color);
      p.drawPolygon(star);
      break;
    }
    case AppIcon::Filter:
    case AppIcon::FilterFilled:
      // Both variants keep the outline stroke, so the filled funnel has the same outer edge as the
      // hollow one and only its inside differs.
      if (icon == AppIcon::FilterFilled) {
        p.setBrush(color);
      }
      p.drawPolygon(QPolygonF(
          {QPointF(4, 5), QPointF(20, 5), QPointF(14, 12.5), QPointF(14, 19), QPointF(10, 17), QPointF(10, 12.5)}));
      break;
    case AppIcon::Check:
      p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(9.5, 17), QPointF(19, 7.5)}));
      break;
    case AppIcon::ChevronLeft:
      chevron(9, 15);
      break;
    case AppIcon::ChevronRight:
      chevron(15, 9);
      break;
    case AppIcon::TextSize:
      // A large and a small letter T.
      p.drawLine(QPointF(3.5, 5.5), QPointF(14.5, 5.5));
      p.drawLine(QPointF(9, 5.5), QPointF(9, 19));
      p.drawLine(QPointF(13.5, 11), QPointF(20.5, 11));
      p.drawLine(QPointF(17, 11), QPointF(17, 19));
      break;
    case AppIcon::ArrowDropDown:
      // Without a pen the triangle has sharp corners and exactly the size of its points; a stroke
      // would round and enlarge it.
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      p.drawPolygon(QPolygonF({QPointF(7, 10), QPointF(17, 10), QPointF(12, 15)}));
      break;
    case AppIcon::Swipe:
      // A hand's pointing finger under a two-way arrow.
      p.drawLine(QPointF(4, 5), QPointF(20, 5));
      p.drawPolyline(QPolygonF({QPointF(6.5, 2.5), QPointF(4, 5), QPointF(6.5, 7.5)}));
      p.drawPolyline(QPolygonF({QPointF(17.5, 2.5), QPointF(20, 5), QPointF(17.5, 7.5)}));
      p.drawPolyline(QPolygonF({QPointF(10, 20.5), QPointF(7, 15.5), QPointF(8.2, 14.6), QPointF(10.5, 16.5),
                                QPointF(10.5, 9.5), QPointF(11.5, 8.8), QPointF(12.5, 9.5), QPointF(12.5, 13.5),
                                QPointF(17, 14.2), QPointF(18, 15.5), QPointF(17, 20.5)}));
      break;
    case AppIcon::OpenInFull:
      p.drawPolyline(QPolygonF({QPointF(13.5, 4.5), QPointF(19.5, 4.5), QPointF(19.5, 10.5)}));
      p.drawLine(QPointF(19.5, 4.5), QPointF(13, 11));
      p.drawPolyline(QPolygonF({QPointF(10.5, 19.5), QPointF(4.5, 19.5), QPointF(4.5, 13.5)}));
      p.drawLine(QPointF(4.5, 19.5), QPointF(11, 13));
      break;
    case AppIcon::Remove:
      p.drawLine(QPointF(5, 12), QPointF(19, 12));
      break;
    case AppIcon::GroupAdd:
      p.drawEllipse(QPointF(9, 9), 3, 3);
      p.drawArc(QRectF(3.5, 14, 11, 9), 0, 180 * 16);
      p.drawLine(QPointF(18, 6.5), QPointF(18, 13.5));
      p.drawLine(QPointF(14.5, 10), QPointF(21.5, 10));
      break;
    case AppIcon::CloudDownload: {
      QPainterPath cloud;
      cloud.moveTo(7, 18.5);
      cloud.cubicTo(3.5, 18.5, 2.5, 13.5, 6.5, 12.5);
      cloud.cubicTo(6.5, 7, 14.5, 5.5, 16.5, 10.5);
      cloud.cubicTo(21.5, 10.5, 22, 18.5, 17, 18.5);
      // The path is left open on purpose of the picture: its missing bottom edge is where the
      // arrow comes through, down to y = 20. Closing it as in the Cloud icon would draw a line
      // across the shaft.
      p.drawPath(cloud);
      p.drawLine(QPointF(12, 10.5), QPointF(12, 20));
      p.drawPolyline(QPolygonF({QPointF(9, 17), QPointF(12, 20), QPointF(15, 17)}));
      break;
    }
    case AppIcon::DriveFileMove:
      // The same points as the Folder icon, with an arrow inside. Reshape both together.
      p.drawPolygon(QPolygonF({QPointF(3.5, 6), QPointF(9.5, 6), QPointF(11.5, 8), QPointF(20.5, 8),
                               QPointF(20.5, 18.5), QPointF(3.5, 18.5)}));
      p.drawLine(QPointF(8, 13.5), QPointF(15.5, 13.5));
      p.drawPolyline(QPolygonF({QPointF(13, 11), QPointF(15.5, 13.5), QPointF(13, 16)}));
      break;
    case AppIcon::Mail:
      p.drawRoundedRect(QRectF(3.5, 5.5, 17, 13), 1.5, 1.5);
      p.drawPolyline(QPolygonF({QPointF(4, 6.5), QPointF(12, 12.5), QPointF(20, 6.5)}));
      break;
    case AppIcon::Logout:
      p.drawPolyline(QPolygonF({QPointF(11, 4), QPointF(4.5, 4), QPointF(4.5, 20), QPointF(11, 20)}));
      p.drawLine(QPointF(9.5, 12), QPointF(20, 12));
      p.drawPolyline(QPolygonF({QPointF(16.5, 8.5), QPointF(20, 12), QPointF(16.5, 15.5)}));
      break;
    case AppIcon::ManageAccounts:
      p.drawEllipse(QPointF(9, 8.5), 3.5, 3.5);
      p.drawArc(QRectF(2.5, 14, 13, 10), 0, 180 * 16);
      p.drawEllipse(QPointF(18, 16), 2, 2);
      // Six short teeth, 60 degrees apart, around a small gear at (18, 16). They start at radius
      // 2.8, just off the hub of radius 2, whose stroke ends at 2.9, so the two touch.
      for (int i = 0; i < 6; ++i) {
        const qreal angle = i * M_PI / 3;
        p.drawLine(QPointF(18 + 2.8 * std::cos(angle), 16 + 2.8 * std::sin(angle)),
                   QPointF(18 + 3.8 * std::cos(angle), 16 + 3.8 * std::sin(angle)));
      }
      break;
    case AppIcon::EventAvailable:
      // Frame, header line and rings repeat the coordinates of drawCalendar; a tick takes the
      // place of the dots or text lines.
      p.drawRoundedRect(QRectF(4, 5.5, 16, 15), 2, 2);
      p.drawLine(QPointF(4, 10), QPointF(20, 10));
      p.drawLine(QPointF(8.5, 3.5), QPointF(8.5, 7));
      p.drawLine(QPointF(15.5, 3.5), QPointF(15.5, 7));
      p.drawPolyline(QPolygonF({QPointF(8.5, 15), QPointF(11, 17.5), QPointF(15.5, 13)}));
      break;
    case AppIcon::Book:
      p.drawRoundedRect(QRectF(5.5, 3.5, 13, 17), 1.5, 1.5);
      p.drawLine(QPointF(9, 3.5), QPointF(9, 20.5));
      p.drawLine(QPointF(11.5, 8), QPointF(16, 8));
      break;
    case AppIcon::List:
      for (const qreal y : {7.0, 12.0, 17.0}) {
        p.drawPoint(QPointF(5, y));
        p.drawLine(QPointF(8.5, y), QPointF(19.5, y));
      }
      break;
    default:
      break;
  }
}

// The icons of actions that start, stop and keep something.
void drawActionIcon(QPainter& p, AppIcon icon, const QColor& color) {
  p.setPen(linePen(color, 1.7));
  p.setBrush(Qt::NoBrush);
  switch (icon) {
    case AppIcon::Save:
      // The disk with its cut corner, the shutter at the top and the label below.
      p.drawPolygon(
          QPolygonF({QPointF(4.5, 4.5), QPointF(16, 4.5), QPointF(19.5, 8), QPointF(19.5, 19.5), QPointF(4.5, 19.5)}));
      // The shutter begins and ends on the disk's top edge at y = 4.5 and needs no top line of its
      // own. The label likewise rests on the bottom edge, at 13 + 6.5 = 19.5.
      p.drawPolyline(QPolygonF({QPointF(8, 4.5), QPointF(8, 8.5), QPointF(14.5, 8.5), QPointF(14.5, 4.5)}));
      p.drawRoundedRect(QRectF(8, 13, 8, 6.5), 1, 1);
      break;
    case AppIcon::PlayArrow:
      p.drawPolygon(QPolygonF({QPointF(8, 5.5), QPointF(18.5, 12), QPointF(8, 18.5)}));
      break;
    case AppIcon::Stop:
      p.drawRoundedRect(QRectF(6.5, 6.5, 11, 11), 1.5, 1.5);
      break;
    default:
      break;
  }
}

// The icons of the reader's header and fallback pages.
void drawReaderIcon(QPainter& p, AppIcon icon, const QColor& color) {
  p.setPen(linePen(color, 1.7));
  p.setBrush(Qt::NoBrush);
  switch (icon) {
    case AppIcon::Lock: {
      p.drawRoundedRect(QRectF(5.5, 10.5, 13, 10), 1.5, 1.5);
      QPainterPath shackle;
      shackle.moveTo(8.5, 10.5);
      shackle.lineTo(8.5, 7.5);
      // The arc starts at 180 degrees on its circle, which is (8.5, 7.5), the point the path has
      // just reached, so no extra line appears. Sweeping clockwise over the top it ends at (15.5,
      // 7.5), directly above the spot where the next line meets the lock's body.
      shackle.arcTo(QRectF(8.5, 4, 7, 7), 180, -180);
      shackle.lineTo(15.5, 10.5);
      p.drawPath(shackle);
      p.drawLine(QPointF(12, 14.5), QPointF(12, 16.5));
      break;
    }
    case AppIcon::FindInPage:
      // The page, and a magnifier over its lower half.
      p.drawPath(pageOutline());
      p.drawEllipse(QPointF(11.5, 13), 3, 3);
      p.drawLine(QPointF(13.7, 15.2), QPointF(16, 17.5));
      break;
    default:
      break;
  }
}

// The AI providers' tiles: our own marks, a letter on the provider's colour.
struct ProviderMark {
  // The part of the asset name between the folder and ".png". appAsset compares the complete name,
  // so case and spelling must match exactly.
  const char* id;
  const char* letter;
  // Colour as 0xAARRGGBB. appAsset reads it with fromRgba, which keeps the alpha byte, so an entry
  // without the leading FF would give a transparent tile.
  QRgb ink;
};
// appAsset searches this table directly, so a new row is enough to make a new tile available.
constexpr ProviderMark kProviderMarks[] = {
    {"claude", "C", 0xFFD97757},     {"chatgpt", "G", 0xFF10A37F}, {"grok", "X", 0xFF111111},
    {"perplexity", "P", 0xFF20808D}, {"mistral", "M", 0xFFFA520F},
};

}  // namespace

// Paints one icon into `box`, given in the painter's current coordinates. Width and height are
// scaled separately, so a box that is not square stretches the icon. Painter state is saved and
// restored around the work, which lets the helpers change pen, brush and transform without putting
// them back.
void paintAppIcon(QPainter& painter, AppIcon icon, const QRectF& box, const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Moving before scaling keeps the offset in the caller's units. For a 20 px box at (10, 10), the
  // grid's centre (12, 12) lands at 10 + 12 * 20 / 24 = 20. In the opposite order the offset would
  // shrink too and the icon would sit at 8.3 instead of 10.
  painter.translate(box.topLeft());
  painter.scale(box.width() / kGrid, box.height() / kGrid);
  // Routing has two halves: an icon grouped under a helper's label here must also have a case in
  // that helper. If they disagree, the helper's empty default draws nothing. Icons without a label
  // go to drawWorkspaceIcon.
  switch (icon) {
    case AppIcon::Minimize:
      painter.setPen(linePen(color, 1.4));
      painter.drawLine(QPointF(6, 12), QPointF(18, 12));
      break;
    case AppIcon::Maximize:
      painter.setPen(linePen(color, 1.4));
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(QRectF(6.5, 6.5, 11, 11));
      break;
    case AppIcon::Restore:
      painter.setPen(linePen(color, 1.4));
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(QRectF(5.5, 8.5, 10, 10));
      // Just the part of the rear window that sticks out: the line starts on the front window's
      // top edge at (8.5, 8.5) and ends on its right edge at (15.5, 15.5).
      painter.drawPolyline(QPolygonF(
          {QPointF(8.5, 8.5), QPointF(8.5, 5.5), QPointF(18.5, 5.5), QPointF(18.5, 15.5), QPointF(15.5, 15.5)}));
      break;
    case AppIcon::Close:
      painter.setPen(linePen(color, 1.5));
      painter.drawLine(QPointF(6.5, 6.5), QPointF(17.5, 17.5));
      painter.drawLine(QPointF(17.5, 6.5), QPointF(6.5, 17.5));
      break;
    case AppIcon::DarkMode:
      drawMoon(painter, color);
      break;
    case AppIcon::LightMode:
      drawSun(painter, color);
      break;
    case AppIcon::Account:
      drawAccount(painter, color);
      break;
    case AppIcon::Apple:
      drawApple(painter, color);
      break;
    case AppIcon::Document:
      drawDocument(painter, color);
      break;
    case AppIcon::Menu:
      painter.setPen(linePen(color, 1.8));
      painter.drawLine(QPointF(5, 7), QPointF(19, 7));
      painter.drawLine(QPointF(5, 12), QPointF(19, 12));
      painter.drawLine(QPointF(5, 17), QPointF(19, 17));
      break;
    case AppIcon::Back:
      painter.setPen(linePen(color, 1.8));
      painter.drawLine(QPointF(19, 12), QPointF(5, 12));
      painter.drawLine(QPointF(11, 6), QPointF(5, 12));
      painter.drawLine(QPointF(11, 18), QPointF(5, 12));
      break;
    case AppIcon::ExpandLess:
      painter.setPen(linePen(color, 1.8));
      painter.drawPolyline(QPolygonF({QPointF(6.5, 14.5), QPointF(12, 9), QPointF(17.5, 14.5)}));
      break;
    case AppIcon::Extension:
    case AppIcon::OpenInBrowser:
    case AppIcon::Sync:
    case AppIcon::CheckCircle:
    case AppIcon::Copy:
      drawConnectionIcon(painter, icon, color);
      break;
    case AppIcon::Refresh:
      painter.setPen(linePen(color, 1.8));
      // From 60 degrees the arc runs 300 counter-clockwise to three o'clock, which leaves the
      // upper right open for the arrowhead, whose corner is at (15.5, 7.8).
      painter.drawArc(QRectF(5, 5, 14, 14), 60 * 16, 300 * 16);
      painter.drawLine(QPointF(15.5, 3.5), QPointF(15.5, 7.8));
      painter.drawLine(QPointF(15.5, 7.8), QPointF(19.8, 7.8));
      break;
    case AppIcon::Edit:
      painter.setPen(linePen(color, 1.7));
      painter.drawPolygon(
          QPolygonF({QPointF(5, 19), QPointF(5.8, 15), QPointF(16, 4.8), QPointF(19.2, 8), QPointF(9, 18.2)}));
      painter.drawLine(QPointF(14, 6.8), QPointF(17.2, 10));
      break;
    case AppIcon::Delete:
      painter.setPen(linePen(color, 1.7));
      painter.drawLine(QPointF(4.5, 7), QPointF(19.5, 7));
      painter.drawLine(QPointF(9.5, 7), QPointF(10, 4.5));
      painter.drawLine(QPointF(10, 4.5), QPointF(14, 4.5));
      painter.drawLine(QPointF(14, 4.5), QPointF(14.5, 7));
      painter.drawPolygon(QPolygonF({QPointF(6.5, 7), QPointF(7.5, 19.5), QPointF(16.5, 19.5), QPointF(17.5, 7)}));
      break;
    case AppIcon::Error:
    case AppIcon::Computer:
    case AppIcon::Cloud:
    case AppIcon::Note:
    case AppIcon::Add:
    case AppIcon::Help:
    case AppIcon::Settings:
    case AppIcon::Group:
      drawShellIcon(painter, icon, color);
      break;
    case AppIcon::Search:
    case AppIcon::SearchOff:
    case AppIcon::Forward:
    case AppIcon::FilterOff:
    case AppIcon::Upload:
    case AppIcon::More:
    case AppIcon::FirstPage:
    case AppIcon::ExpandMore:
    case AppIcon::MenuBook:
      drawNavigationIcon(painter, icon, color);
      break;
    case AppIcon::StarFilled:
    case AppIcon::Filter:
    case AppIcon::FilterFilled:
    case AppIcon::Check:
    case AppIcon::ChevronLeft:
    case AppIcon::ChevronRight:
    case AppIcon::TextSize:
    case AppIcon::ArrowDropDown:
    case AppIcon::Swipe:
    case AppIcon::OpenInFull:
    case AppIcon::Remove:
    case AppIcon::GroupAdd:
    case AppIcon::CloudDownload:
    case AppIcon::DriveFileMove:
    case AppIcon::Mail:
    case AppIcon::Logout:
    case AppIcon::ManageAccounts:
    case AppIcon::EventAvailable:
    case AppIcon::Book:
    case AppIcon::List:
      drawFinishIcon(painter, icon, color);
      break;
    case AppIcon::Save:
    case AppIcon::PlayArrow:
    case AppIcon::Stop:
      drawActionIcon(painter, icon, color);
      break;
    case AppIcon::Lock:
    case AppIcon::FindInPage:
      drawReaderIcon(painter, icon, color);
      break;
    default:
      drawWorkspaceIcon(painter, icon, color);
      break;
  }
  painter.restore();
}

namespace {

// Paints an app icon in a role's colour of the theme in effect at each paint,
// so buttons and menus holding it follow a theme switch without being told.
class ThemedIconEngine final : public QIconEngine {
 public:
  // Keeps the role and not a colour. That is what lets an existing icon change with the theme.
  ThemedIconEngine(AppIcon icon, ColorRole role) : icon_(icon), role_(role) {}

  // Looks up the role in AppDesign::current() on each call, so a repaint after install() is enough
  // to show the new colour. Active and Selected are drawn like Normal, and the on/off state is
  // ignored.
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    QColor color = AppDesign::current().colors.role(role_);
    if (mode == QIcon::Disabled) {
      // withOpacity replaces the alpha instead of multiplying it, so a disabled icon ends up at
      // 0.38 whatever alpha the role's colour had.
      color = withOpacity(color, kDisabledOpacity);
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    paintAppIcon(*painter, icon_, QRectF(rect), color);
    painter->restore();
  }

  // Renders through paint(), so both ways of using the icon look the same. The result is a
  // snapshot: a caller that keeps the pixmap keeps the colours of the theme in effect now. `size`
  // is taken as the pixmap's real pixel count, as no device pixel ratio is set.
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pixmap(size);
    // A new pixmap's contents are undefined until filled, and the icon covers just part of it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(&painter, QRect(QPoint(), size), mode, state);
    return pixmap;
  }

  // The icon is drawn from shapes and has no stored sizes to choose between, so it can supply
  // whatever size is asked for.
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
  // QIcon calls this when it needs its own copy of a shared engine, and it owns the result. Icon
  // and role are the whole state; a field added to the class has to be passed on here too.
  [[nodiscard]] QIconEngine* clone() const override { return new ThemedIconEngine(icon_, role_); }
  // Names the kind of engine. The string is the same for every icon and role, so it cannot serve
  // to tell two icons apart.
  [[nodiscard]] QString key() const override { return QStringLiteral("korvid-themed-icon"); }

 private:
  // Disabled content is drawn at 38 % of its colour, as disabled text is.
  static constexpr qreal kDisabledOpacity = 0.38;
  AppIcon icon_;
  ColorRole role_;
};

}  // namespace

// The QIcon takes ownership of the engine, so nothing has to delete it.
QIcon appIcon(AppIcon icon, ColorRole role) { return QIcon(new ThemedIconEngine(icon, role)); }

// The colour is fixed at the moment of the call, so an icon made here does not follow a theme
// switch; the overload taking a ColorRole does. It holds two renderings, for normal and double
// density: a `size` of 20 gives pixmaps of 20 by 20 and 40 by 40 pixels.
QIcon appIcon(AppIcon icon, const QColor& color, int size) {
  QIcon result;
  for (const qreal ratio : {1.0, 2.0}) {
    QPixmap pixmap(QSize(size, size) * ratio);
    // Set before the painter is opened, so that painting uses logical coordinates. The box can
    // then be 0 to `size` for both densities, and the 2x pixmap simply gets more pixels for the
    // same shape.
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintAppIcon(painter, icon, QRectF(0, 0, size, size), color);
    // Ended by hand because the painter's destructor would run only at the end of the loop body,
    // after addPixmap has already taken a copy of a pixmap still being painted on.
    painter.end();
    result.addPixmap(pixmap);
  }
  return result;
}

// `name` looks like a path but serves as a key: it is compared with the known names and no file is
// opened. The result measures `size` logical pixels, so 24 at a ratio of 1.5 gives 36 by 36 real
// pixels. An unknown name returns a null pixmap, which callers can test with isNull().
QPixmap appAsset(const QString& name, int size, qreal devicePixelRatio) {
  QPixmap pixmap(QSize(size, size) * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QRectF box(0, 0, size, size);
  // Draws bold text centred in the picture, with `scale` as the font's share of `size`: 0.7 at
  // size 20 gives 14 px. The floor of 1 is there because setPixelSize rejects zero. It sets its
  // own pen, so it works after a branch has switched the pen off.
  const auto letter = [&](const QString& text, const QColor& color, qreal scale) {
    QFont font;
    font.setBold(true);
    font.setPixelSize(qMax(1, qRound(size * scale)));
    p.setFont(font);
    p.setPen(color);
    p.drawText(box, Qt::AlignCenter, text);
  };
  if (name == QStringLiteral("assets/google-g.png")) {
    letter(QStringLiteral("G"), QColor(0xFF4285F4), 0.8);
  } else if (name == QStringLiteral("assets/kakao-symbol.png")) {
    // A speech bubble; the provider's background is the caller's.
    const QColor ink(0xFF3C1E1E);
    // With no pen, the ellipse and the tail merge into one shape without a seam. At size 100 the
    // ellipse ends at y = 70 and the tail runs from 62 down to its tip at (30, 80), so the two
    // overlap.
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QRectF(size * 0.18, size * 0.22, size * 0.64, size * 0.48));
    QPolygonF tail(
        {QPointF(size * 0.34, size * 0.62), QPointF(size * 0.30, size * 0.80), QPointF(size * 0.46, size * 0.66)});
    p.drawPolygon(tail);
  } else if (name == QStringLiteral("assets/naver-n.png")) {
    // A white letter on a transparent ground: it shows only when the caller puts a darker colour
    // behind it.
    letter(QStringLiteral("N"), QColor(Qt::white), 0.7);
  } else if (name.startsWith(QStringLiteral("assets/mcp-providers/"))) {
    // Finds the row whose id gives exactly this name. The result is a plain pointer into the
    // array, and the end pointer means no match, so it must be checked before it is read.
    const auto* mark =
        std::find_if(std::begin(kProviderMarks), std::end(kProviderMarks), [&name](const ProviderMark& m) {
          return name == QStringLiteral("assets/mcp-providers/") + QLatin1String(m.id) + QStringLiteral(".png");
        });
    if (mark == std::end(kProviderMarks)) {
      // `p` was declared after `pixmap`, so on this early return the painter is destroyed before
      // the pixmap it paints on.
      return QPixmap();
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(mark->ink));
    // The tile goes down first and the letter over it; the other way round the tile would cover
    // the letter.
    p.drawRoundedRect(box, size * 0.22, size * 0.22);
    letter(QLatin1String(mark->letter), QColor(Qt::white), 0.62);
  } else if (name == QStringLiteral("assets/brand-Tessel-light.png") ||
             name == QStringLiteral("assets/brand-Tessel-dark.png")) {
    // Four tiles of a tessellation; the dark variant is lighter to stand out
    // on a dark bar.
    const bool dark = name.endsWith(QStringLiteral("dark.png"));
    const QColor ink = dark ? QColor(0xFFB8C7FF) : QColor(0xFF3346A8);
    const QColor accent = dark ? QColor(0xFFFFC58A) : QColor(0xFFE0782B);
    // Three equal gaps and two tiles fill the width exactly. At size 100 the gap is 8 and a tile
    // (100 - 24) / 2 = 38, so the tiles start at 8 and 54 and the second ends at 92, leaving 8 at
    // the edge.
    const qreal gap = size * 0.08;
    const qreal tile = (size - gap * 3) / 2;
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 4; ++i) {
      // Tiles are numbered row by row, with i % 2 as the column and the integer division i / 2 as
      // the row, so the accent colour falls on number 3, at the bottom right.
      p.setBrush(i == 3 ? accent : ink);
      p.drawRoundedRect(QRectF(gap + (i % 2) * (tile + gap), gap + (i / 2) * (tile + gap), tile, tile), size * 0.08,
                        size * 0.08);
    }
  } else {
    return QPixmap();
  }
  // Closes the painter before the pixmap is handed to the caller.
  p.end();
  return pixmap;
}

// Builds a flat button that shows just an icon. A non-null `parent` owns it; with a null one the
// caller has to. No signal is connected here, so the caller attaches the action. `key` becomes the
// object name, by which findChild and style sheet selectors can reach the button.
QToolButton* appIconButton(AppIcon icon, const QString& tip, const QString& key, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(key);
  setPlainToolTip(button, tip);
  // The button has no text, so the tip doubles as the name that screen readers announce.
  button->setAccessibleName(tip);
  button->setAutoRaise(true);
  // Asking by role selects the overload with the live engine, so the button's icon changes with
  // the theme without being set again.
  button->setIcon(appIcon(icon, ColorRole::OnSurfaceVariant));
  button->setIconSize(QSize(AppMetrics::kIconSize, AppMetrics::kIconSize));
  // A minimum and not a fixed size, so a layout may still enlarge the button. At 44 px, a 20 px
  // icon has 12 px around it on each side.
  button->setMinimumSize(AppMetrics::kIconButtonMinSize, AppMetrics::kIconButtonMinSize);
  return button;
}
