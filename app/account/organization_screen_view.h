#pragma once

#include <memory>
#include <optional>

#include <QWidget>

#include "app/ui/content_views.h"
#include "app/account/organization_screen_state.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

// The organizations page ("organization-screen"): heading and buttons, the
// action error banner, the catalogue and the selected organization's detail.
// A thin view of its state, rebuilt on every change.
class OrganizationScreen final : public QWidget {
  Q_OBJECT

 public:
  OrganizationScreen(std::shared_ptr<RemoteLoginService> service, RemoteAccount account,
                     OrganizationScreenState::Callbacks callbacks, QWidget* parent = nullptr);

  [[nodiscard]] OrganizationScreenState* state() const { return state_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  // The page shows all it will: the catalogue, or its failure, and the
  // selected organization's detail, or its failure.
  [[nodiscard]] bool settled();
  void buildBanner();
  void buildCatalogue();
  void buildInvitations(const QList<OrganizationInvitation>& invitations, bool showWhenEmpty);
  void buildDetail(const OrganizationSummary& summary);
  void buildWorkspaces(const OrganizationSummary& summary);
  void buildMembers(const OrganizationDetail& detail);
  QWidget* memberControls(const OrganizationDetail& detail, const OrganizationMember& member);
  QPushButton* button(const QString& label, const QString& key, const QString& look = QString());

  OrganizationScreenState* state_;
  QWidget* page_ = nullptr;
  QVBoxLayout* pageLayout_ = nullptr;
  QPushButton* back_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QPushButton* create_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* body_ = nullptr;
  // The page is drawn anew at every change: the focus stays with its control.
  content_views::FocusKeeper focus_{this};
  // The height the page had before a reload, kept until it is back whole.
  std::optional<int> heldHeight_;
};
