// The dashboard's bottom sheets over the workspace.
#include <memory>
#include <optional>

#include <QPointer>

#include "app/ui/bottom_sheet_host.h"
#include "app/workspace/state/facet_sheets_state.h"
#include "app/workspace/views/diary_workspace_view.h"
#include "app/workspace/views/facet_sections.h"
#include "app/workspace/views/facet_sheets_view.h"

// Runs three kinds of bottom sheet on the workspace's one host, each as a coroutine suspended
// until its sheet finishes. Buttons and callbacks end a sheet through the host's finish, where an
// empty QVariant carries no result. The target and metric sheets also take a guard before opening
// and change the state only while that guard still returns true.
QCoro::Task<void> DiaryWorkspace::showFacetSheet(DiaryFacet facet) {
  BottomSheetHost* host = sheets_;
  const auto current = state_->scopeGuard();
  QWidget* buttons = facet_sections::countButtons(
      state_, facet, [host] { host->finish(QVariant()); }, current, nullptr);
  co_await host->open(facetRecordsSheet(facet, buttons));
}

QCoro::Task<void> DiaryWorkspace::showTargetSheet(DiaryAxis axis, Json query) {
  QPointer<DiaryWorkspace> self(this);
  QPointer<DiaryWorkspaceState> state(state_);
  BottomSheetHost* host = sheets_;
  const auto current = state_->indexQueryGuard();
  // Shared between the sheet's callback and this coroutine, so the cell stays valid whichever of
  // them goes first; it stays empty if the sheet closes without a choice.
  auto chosen = std::make_shared<std::optional<DiaryFacet>>();
  FacetTargetSheet::Actions actions;
  actions.countButtons = [state, host, current](const DiaryFacet& facet) {
    return facet_sections::countButtons(
        state, facet, [host] { host->finish(QVariant()); }, current, nullptr);
  };
  // Filtering does not finish the sheet here, unlike choosing.
  actions.onFilter = [state, current](const DiaryFacet& facet) {
    if (state && current()) {
      state->selectFacet(facet);
    }
  };
  // The choice is stored before finishing, because finishing lets the coroutine go on and read it.
  actions.onChoose = [host, chosen](const DiaryFacet& facet) {
    *chosen = facet;
    host->finish(QVariant(true));
  };
  actions.onClose = [host] { host->finish(QVariant()); };
  auto* sheetState = new FacetTargetSheetState(state_->parameters().api, axis, std::move(query), current);
  auto* sheet = new FacetTargetSheet(sheetState, std::move(actions));
  sheetState->start();
  // The task runs up to its wait at once, so the sheet is in place before
  // its closing is watched.
  QCoro::Task<QVariant> shown = host->open(sheet);
  connect(host, &BottomSheetHost::finished, sheetState, &FacetTargetSheetState::close);
  co_await std::move(shown);
  // The workspace or its state may have been destroyed during the wait, so both are checked before
  // use.
  if (!self || !state || !*chosen || !current()) {
    co_return;
  }
  state->openFacet(**chosen);
}

QCoro::Task<void> DiaryWorkspace::showMetricSheet(DiaryFacet facet, Json query) {
  QPointer<DiaryWorkspaceState> state(state_);
  BottomSheetHost* host = sheets_;
  const auto current = state_->indexQueryGuard();
  auto* sheetState = new FacetMetricSheetState(state_->parameters().api, facet, std::move(query), current);
  // Navigation happens in this callback, so nothing after the wait needs the workspace.
  auto* sheet = new FacetMetricSheet(sheetState, [state, host, current](const DiaryNavigationTarget& target) {
    host->finish(QVariant());
    if (state && current()) {
      state->openTarget(target);
    }
  });
  sheetState->start();
  QCoro::Task<QVariant> shown = host->open(sheet);
  connect(host, &BottomSheetHost::finished, sheetState, &FacetMetricSheetState::close);
  co_await std::move(shown);
}
