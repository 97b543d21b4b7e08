#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "app/access/service/sync_models.h"
#include "app/account/confirmation.h"

class RemoteLoginService;

// The state of the writing prompt editor of one server vault: the draft, the
// prompt it was loaded from (whose revision the next save expects), and the
// texts of the last load or save. Results are applied only while the request
// generation, the service, the vault and the shell's predicate still hold.
class WorkspaceWritingPromptEditorState final : public QObject {
  Q_OBJECT

 public:
  // A prompt is kept to this many UTF-8 bytes.
  static constexpr int kMaxBytes = 16384;

  struct Config {
    std::shared_ptr<RemoteLoginService> service;
    QString workspaceId;
    QString workspaceName;
    // Whether the vault is still the shell's open vault under the same
    // verified account.
    std::function<bool()> isCurrent;
  };

  explicit WorkspaceWritingPromptEditorState(Confirm confirm, QObject* parent = nullptr);
  ~WorkspaceWritingPromptEditorState() override;

  // The first configuration loads; another vault or service starts over.
  void setConfig(Config config);
  [[nodiscard]] const Config& config() const { return config_; }

  [[nodiscard]] const QString& draft() const { return draft_; }
  [[nodiscard]] const std::optional<WorkspaceWritingPrompt>& loaded() const { return loaded_; }
  [[nodiscard]] int byteCount() const { return byteCount_; }
  [[nodiscard]] bool loading() const { return loading_; }
  [[nodiscard]] bool saving() const { return saving_; }
  [[nodiscard]] bool conflict() const { return conflict_; }
  [[nodiscard]] const std::optional<QString>& errorText() const { return errorText_; }
  [[nodiscard]] const std::optional<QString>& successText() const { return successText_; }

  [[nodiscard]] bool dirty() const;
  [[nodiscard]] bool overLimit() const { return byteCount_ > kMaxBytes; }
  // The user may change the draft.
  [[nodiscard]] bool canEdit() const;
  [[nodiscard]] bool canSave() const;
  [[nodiscard]] bool canReload() const;
  [[nodiscard]] bool canClear() const;

  // Every edit of the field.
  void setDraft(const QString& text);
  // "비우기".
  void clearDraft();
  [[nodiscard]] QCoro::Task<void> load();
  // "저장".
  [[nodiscard]] QCoro::Task<void> save();
  // "다시 불러오기": asks first when the draft is dirty.
  [[nodiscard]] QCoro::Task<void> reload();

 signals:
  void changed();
  // The draft was replaced by a prompt from the service (the field takes it
  // with the cursor at the end).
  void draftReplaced();

 private:
  [[nodiscard]] bool current(int generation, const RemoteLoginService* service, const QString& workspaceId) const;
  [[nodiscard]] bool isCurrentVault() const;
  void accept(const WorkspaceWritingPrompt& prompt);

  Confirm confirm_;
  Config config_;
  QString draft_;
  std::optional<WorkspaceWritingPrompt> loaded_;
  int generation_ = 0;
  int byteCount_ = 0;
  bool loading_ = true;
  bool saving_ = false;
  bool conflict_ = false;
  std::optional<QString> errorText_;
  std::optional<QString> successText_;
};
