/*
 * Measures pointer moves against the press and, past the distance, drives the model through
 * beginDrag, dragBy and settleDrag in that order.
 */
#include "app/ui/document_tab_drag.h"

#include <cmath>

#include "app/ui/document_tabs_model.h"

void DocumentTabDrag::press(double x) {
  pressX_ = x;
  lastX_ = x;
  dragging_ = false;
}

DocumentTabDrag::Move DocumentTabDrag::move(double x, double dragDistance) {
  if (!pressX_) {
    return Move::NotPressed;
  }
  Move result = Move::Dragged;
  if (!dragging_) {
    if (std::abs(x - *pressX_) < dragDistance) {
      return Move::BelowDistance;
    }
    dragging_ = true;
    model_->beginDrag(key_);
    result = Move::Started;
  }
  // The first step includes the distance held back: pressed at 100, started at 112, it drags by
  // 12.
  const double dx = x - lastX_;
  lastX_ = x;
  model_->dragBy(dx);
  return result;
}

bool DocumentTabDrag::release() {
  pressX_.reset();
  if (!dragging_) {
    return false;
  }
  dragging_ = false;
  model_->settleDrag();
  return true;
}
