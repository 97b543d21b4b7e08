// Facet choices, the dashboard's actions and the collection screen's paging.
#include "app/common/lenient_json.h"
#include "app/workspace/state/diary_workspace_state.h"

using namespace diary_workspace;
using namespace diary_labels;

void DiaryWorkspaceState::selectFacet(const DiaryFacet& facet) {
  // The argument is a reference and may point into state that the next lines replace, such as an
  // element of facetsByAxis, so a local copy keeps axis and value the same to the end.
  const DiaryFacet chosen = facet;
  filters = filters.withFacet(chosen);
  facetsByAxis.set(chosen.axis, chosen);
  notifyChanged();
  refreshExplorer();
}

void DiaryWorkspaceState::openFacet(const DiaryFacet& facet) {
  // A time facet narrows the filters even when it carries a target, because this test comes before
  // the target test.
  if (facet.axis == DiaryAxis::time) {
    selectFacet(facet);
    return;
  }
  if (facet.target) {
    // A vault-supplied target may be an imported link: it opens as that.
    openTarget(facet.target->latest());
    return;
  }
  emit facetSheetRequested(facet);
}

// Builds the keys that collectionSectionQuery later lays over its own query. Unit "diary" gives
// unit "all", collection "all" and three formats; any other string takes the wiki branch with unit
// "entry" and collection "related".
Json DiaryWorkspaceState::recordsOverride(const QString& unit) const {
  const bool diary = unit == u"diary";
  Json map = Json::object();
  map["unit"] = diary ? "all" : "entry";
  map["collection"] = diary ? "all" : "related";
  map["formats"] = diary ? Json::array({"event", "schedule", "diary"}) : Json::array({"wiki", "reference"});
  if (!diary) {
    map["entryKinds"] = Json::array({"wiki", "reference"});
  }
  // Same rule as in query(): date filters take the place of the basis, so the two are not sent
  // together.
  if (filters.dates.isEmpty() && diaryState) {
    map["basis"] = basisMap(*diaryState);
  }
  return map;
}

void DiaryWorkspaceState::showRecordsCollection(const QString& unit, const QString& title) {
  const bool diary = unit == u"diary";
  // Override, label and screen change together before listeners are told, because
  // collectionSectionQuery merges whatever override is set into the query of the screen it is
  // asked for.
  collectionQueryOverride = recordsOverride(unit);
  collectionOverrideLabel = title;
  collection = diary ? DiaryScreen::diary : DiaryScreen::wiki;
  screen = collection;
  selectedTab.reset();
  openRecord.reset();
  reader_.supersede();
  notifyChanged();
  refreshExplorer();
  // The button that led here stood on the dashboard or in a sheet over it,
  // both gone: the keyboard goes with the records.
  emit contentFocusRequested();
}

void DiaryWorkspaceState::openFacetRecords(const DiaryFacet& facet, const QString& unit) {
  if (!diaryState) {
    return;
  }
  const DiaryFacet chosen = facet;
  // Taking the facet out first gives withFacet the same starting point whether or not the facet
  // was already chosen.
  filters = filters.withoutFacet(chosen).withFacet(chosen);
  facetsByAxis.set(chosen.axis, chosen);
  const QString collectionWord = unit == u"diary" ? QStringLiteral("다이어리") : QStringLiteral("위키");
  showRecordsCollection(unit, chosen.label + QStringLiteral(" · ") + collectionWord);
}

void DiaryWorkspaceState::openIndexRecords(const QString& unit) {
  if (!diaryState) {
    return;
  }
  showRecordsCollection(unit, unit == u"diary" ? QStringLiteral("다이어리") : QStringLiteral("위키"));
}

void DiaryWorkspaceState::showTargetPicker(DiaryAxis axis) {
  if (!diaryState) {
    return;
  }
  emit targetPickerRequested(axis, indexQuery(*diaryState));
}

// The returned check can outlive the workspace: QPointer turns null when the object is destroyed,
// and the scope number is captured by value, so a later change of scope makes the check false.
std::function<bool()> DiaryWorkspaceState::scopeGuard() {
  QPointer<DiaryWorkspaceState> self(this);
  const std::int64_t scope = scopeGeneration;
  return [self, scope] { return self && self->attached() && self->scopeGeneration == scope; };
}

std::function<bool()> DiaryWorkspaceState::indexQueryGuard() {
  if (!diaryState) {
    return [] { return false; };
  }
  QPointer<DiaryWorkspaceState> self(this);
  const std::int64_t scope = scopeGeneration;
  // The query is compared as text, so a change of filters, search or target sort makes the guard
  // false within the same scope, and changing it back makes it true again.
  const std::string text = json::compact(indexQuery(*diaryState));
  return [self, scope, text] {
    return self && self->attached() && self->scopeGeneration == scope && self->diaryState &&
           json::compact(self->indexQuery(*self->diaryState)) == text;
  };
}

bool DiaryWorkspaceState::isFavorite(const DiaryNavigationTarget& target) const { return favorites.contains(target); }

void DiaryWorkspaceState::toggleFavorite(const DiaryNavigationTarget& target) {
  // remove() doubles as the test: it reports whether the target was there, and a target that was
  // not gets added instead.
  if (!favorites.remove(target)) {
    favorites.add(target);
  }
  notifyChanged();
  startTask(persistNavigationQuietly());
}

void DiaryWorkspaceState::toggleFacetFavorite(const DiaryFacet& facet) {
  if (!facet.target) {
    return;
  }
  toggleFavorite(facet.target->latest());
  // Favorite entries travel in the queries as importantTargetIds, so what is on screen may be out
  // of date after the toggle. toggleFavorite alone does not reload.
  startTask(refreshCurrent());
}

QString DiaryWorkspaceState::shownDate() const {
  // The chosen date wins, then the vault's today, then an empty string while no state is loaded.
  return basisDate.value_or(diaryState ? diaryState->todayDate : QString());
}

void DiaryWorkspaceState::selectBasisDate(std::optional<QString> date) {
  // Choosing the same date again neither saves nor reloads. An empty optional is a valid choice
  // and returns to the vault's today.
  if (date == basisDate) {
    return;
  }
  basisDate = std::move(date);
  notifyChanged();
  startTask(persistNavigationQuietly());
  startTask(refreshCurrent());
}

std::optional<Json> DiaryWorkspaceState::facetMetricQuery(const DiaryFacet& facet) const {
  if (!diaryState || !facet.target || !facet.linkedRecordCount) {
    return std::nullopt;
  }
  Json metric = indexQuery(*diaryState);
  metric["unit"] = "all";
  metric["collection"] = "all";
  // The facet is added to this query only; the workspace's own filters stay as they are.
  metric["filters"] = filters.withoutFacet(facet).withFacet(facet).toJson();
  return metric;
}

void DiaryWorkspaceState::showFacetMetric(const DiaryFacet& facet) {
  if (const auto metric = facetMetricQuery(facet)) {
    emit facetMetricRequested(facet, *metric);
  }
}

QCoro::Task<void> DiaryWorkspaceState::loadMoreCollection() {
  const std::int64_t generation = contentGeneration;
  // A copy, so that the cursor, the revision check and the append below all refer to one page even
  // if collectionPage is replaced during the wait.
  const std::optional<DiaryPage> shown = collectionPage;
  if (!shown || !shown->nextCursor || contentLoading || collectionLoadingMore) {
    co_return;
  }
  const std::optional<Json> sectionQuery = collectionSectionQuery(screen);
  if (!sectionQuery) {
    co_return;
  }
  QPointer<DiaryWorkspaceState> self(this);
  // The pointer is tested first because the workspace may be destroyed during a co_await. Members
  // are touched afterwards only when this holds.
  const auto current = [&] { return self && self->attached_ && self->contentGeneration == generation; };
  collectionLoadingMore = true;
  notifyChanged();
  bool reload = false;
  // C++ does not allow co_await inside a catch block, so the error is carried out and handled
  // after the try.
  std::optional<DiaryApiException> pagingError;
  std::optional<QString> banner;
  try {
    const DiaryPage next = co_await fetchPage(*sectionQuery, shown->nextCursor);
    if (!current()) {
      co_return;
    }
    // Pages are joined only within one data revision. If the shown page has revision 12 and the
    // next one 13, rows could repeat or be lost between them, so the list is reloaded instead.
    if (next.dataRevision == shown->dataRevision) {
      collectionPage = shown->append(next);
    } else {
      reload = true;
    }
  } catch (const DiaryApiException& e) {
    if (current()) {
      pagingError = e;
    }
  } catch (const MisuseError&) {
    throw;
  } catch (const std::exception&) {
    if (current()) {
      banner = kListFailed;
    }
  }
  if (!current()) {
    co_return;
  }
  collectionLoadingMore = false;
  if (banner) {
    errorMessage = *banner;
  }
  notifyChanged();
  if (reload) {
    showNotice(kListChanged);
    co_await refreshCurrent();
  } else if (pagingError) {
    co_await handlePagingError(*pagingError);
  }
}

QCoro::Task<void> DiaryWorkspaceState::handlePagingError(DiaryApiException error) {
  // A conflict gets the same treatment as a changed revision in loadMoreCollection: a notice and a
  // reload. Other errors leave the list standing and show their message.
  if (error.code() == u"conflict") {
    showNotice(kListChanged);
    co_await refreshCurrent();
    co_return;
  }
  if (attached_) {
    errorMessage = error.message();
    notifyChanged();
  }
}
