/*
 * Holds the text of the getting-started steps and the index of the one on show. content() uses
 * that index to choose a builder, and the builder assembles a fresh list of blocks, some of them
 * worded by the fields given at construction. goTo() is the one method that moves the index, and
 * it emits stepChanged so that a view reads the title, progress and content again. An action block
 * only names what was chosen; nothing here carries it out.
 */
#include "app/shell/getting_started_state.h"

namespace {

// The position in this table is the step number: step_ indexes it directly and content() switches
// on the same number, so reordering entries means reordering the cases too. The fixed size rejects
// a surplus entry at compile time, but a missing one would leave null strings.
constexpr DiaryGettingStartedState::Step kSteps[DiaryGettingStartedState::kStepCount] = {
    {"storage", "보관 위치 선택하기"}, {"create", "보관함 준비하기"}, {"record", "기록 작성하기"},
    {"find", "기록 찾기와 분류"},      {"backup", "백업과 AI 연결"},
};

// Kind stays at its default, section. The literals are decoded as UTF-8 because they hold Korean
// text.
DiaryTutorialBlock section(const char* heading, const char* paragraph) {
  DiaryTutorialBlock block;
  block.title = QString::fromUtf8(heading);
  block.paragraph = QString::fromUtf8(paragraph);
  return block;
}

// A disabled action stays in the list, so the step keeps its shape and only the button's state
// differs.
DiaryTutorialBlock action(const char* keySuffix, const char* label, DiaryTutorialAction chosen, bool enabled = true) {
  DiaryTutorialBlock block;
  block.kind = DiaryTutorialBlock::Kind::action;
  block.keySuffix = QString::fromUtf8(keySuffix);
  block.title = QString::fromUtf8(label);
  block.action = chosen;
  block.enabled = enabled;
  return block;
}

// Takes a QString because storageStep() joins its text at run time. The text goes into title;
// paragraph stays empty.
DiaryTutorialBlock note(DiaryTutorialBlock::Kind kind, const QString& text) {
  DiaryTutorialBlock block;
  block.kind = kind;
  block.title = text;
  return block;
}

// Only the closing muted note depends on the fields: it ends in "서버" for a server workspace and in
// "이 기기" otherwise.
QList<DiaryTutorialBlock> storageStep(const DiaryGettingStartedFields& fields) {
  return {
      section("이 기기에 보관하기",
              "인터넷 연결이나 로그인 없이 이 기기에 저장합니다. 다른 기기에 자동으로 복사되지는 "
              "않습니다."),
      section("서버에 보관하기",
              "Google 계정으로 로그인 확인을 마친 뒤 조직을 만들거나 초대로 참여하세요. 조직 "
              "보관함은 부여된 권한으로 읽거나 수정할 수 있습니다."),
      section("기기와 서버는 별개입니다",
              "로그인해도 이 기기의 문서가 서버에 자동으로 올라가거나 동기화되지 않습니다."),
      note(DiaryTutorialBlock::Kind::mutedNote,
           QStringLiteral("현재 보관 위치: ") +
               (fields.isServerWorkspace ? QStringLiteral("서버") : QStringLiteral("이 기기"))),
  };
}

// The order of insertion is the order on screen. A verified account that can choose a workspace
// gets 4 + 2 + 1 = 7 blocks; when choosing is not possible, the extra note makes it 8.
QList<DiaryTutorialBlock> createStep(const DiaryGettingStartedFields& fields) {
  QList<DiaryTutorialBlock> blocks{
      section("열려 있는 보관함부터 확인하세요",
              "기본 보관함에서 바로 기록을 시작할 수 있습니다. 다른 보관함은 보관함 전환에서 "
              "선택하세요."),
      action("open-workspaces", "기존 보관함 선택", DiaryTutorialAction::openWorkspaces, fields.canChooseWorkspace),
      section("이 기기에 새 보관함 만들기", "앱 메뉴의 새 보관함을 선택하고 이름을 입력하세요."),
      action("create-local", "이 기기에 보관함 만들기", DiaryTutorialAction::createLocal, fields.canChooseWorkspace),
  };
  // Tells why the two buttons above are disabled, so it has to test the same field as they do.
  if (!fields.canChooseWorkspace) {
    blocks.push_back(note(DiaryTutorialBlock::Kind::note,
                          QStringLiteral("보관함을 준비하는 동안에는 선택하거나 만들 수 없습니다.")));
  }
  // One branch or the other runs, under the same heading: a verified account is led to
  // organizations, anyone else first to the account screen.
  if (fields.accountVerified) {
    blocks.push_back(section("조직 보관함 열기",
                             "조직 화면에서 조직을 만들거나 초대로 참여한 뒤 접근 권한이 있는 "
                             "보관함을 여세요."));
    blocks.push_back(action("organization", "조직 관리", DiaryTutorialAction::organization));
  } else {
    blocks.push_back(section("조직 보관함 열기",
                             "계정 화면에서 Google 계정을 연결하고 로그인 확인을 마치세요. 그런 "
                             "다음 조직을 만들거나 초대로 참여해 보관함을 여세요."));
    blocks.push_back(action("account", "계정 연결", DiaryTutorialAction::account));
  }
  blocks.push_back(section("새 서버 보관함이 필요하다면",
                           "보관함 관리 권한이 있는 MCP 연결에서 AI에 생성을 요청하거나 관리자에게 "
                           "요청하세요. 연결 계정의 권한과 관리 승인이 필요하며, 조직을 만들어도 "
                           "보관함이 자동으로 생기지는 않습니다."));
  return blocks;
}

QList<DiaryTutorialBlock> recordStep() {
  return {
      section("1. 새 기록에서 작성 시작",
              "새 기록에서 다이어리 또는 위키를 선택하세요. 발생한 일과 계획·일정은 다이어리에서, "
              "정리한 지식과 텍스트 문서는 위키에서 관리합니다."),
      section("2. 제목과 본문 입력",
              "다이어리는 제목·요약·발생 시점을 입력하세요. 계획·일정은 다이어리 화면이나 미래 "
              "대시보드의 일정 카드에서 작성합니다. 위키는 제목과 Markdown 본문을 입력하며, 기존 "
              "참고문서의 본문과 출처도 사용할 수 있습니다."),
      section("3. 저장한 기록 다시 열기",
              "저장을 누르면 현재 보관함에 기록됩니다. 다이어리에서 사건·계획·기존 다이어리 "
              "기록을, 위키에서 위키·참고문서를 찾아 여세요. 이미지·영상·첨부 등의 파일 기능은 "
              "일시 중지되어 있으며 기존 파일과 연결은 보존됩니다. 서버 보관함에 저장하려면 쓰기 "
              "권한이 필요합니다."),
  };
}

QList<DiaryTutorialBlock> findStep() {
  return {
      section("목록에서 기록 찾기",
              "작은 화면에서는 상단 메뉴를 열고, 목록이 접혀 있으면 문서 목록 펼치기를 누르세요. "
              "다이어리·위키를 선택한 뒤 제목·본문·키워드·별칭으로 검색하세요. 기록이 없으면 "
              "검색어와 적용된 조건을 확인하세요."),
      section("문서 안에서 단어 찾기",
              "문서를 열고 돋보기의 문서에서 찾기를 누르세요. 목록 검색과 별도로 본문에서 단어를 "
              "찾습니다."),
      section("Tessel로 기록 모아 보기",
              "기록에 기간·관계·프로젝트·자원·주제 분류와 연결을 더해 모아 보세요. 날짜를 입력하는 "
              "것만으로 모든 문서가 자동 분류되거나 모든 집계에 포함되지는 않습니다."),
  };
}

// Four blocks in either case; the field only swaps the paragraph about connecting an AI, since a
// local connection needs no login.
QList<DiaryTutorialBlock> backupStep(const DiaryGettingStartedFields& fields) {
  return {
      section("백업 보관과 복원",
              "설정의 백업 내보내기로 현재 보관함을 JSON 파일로 보관하세요. 백업 가져오기는 보관함 "
              "ID가 같은 빈 저장소에만 복원하며, 기존 기록과 병합하거나 덮어쓰지 않습니다. 서버 "
              "백업은 원래 보관함에만 복원할 수 있습니다. 복원하려고 기록이나 브라우저 데이터를 "
              "먼저 삭제하지 마세요. 현재 자료를 보존한 채 복원 대상과 복원 가능 여부를 "
              "확인하세요."),
      fields.isServerWorkspace ? section("필요할 때 AI 연결하기",
                                         "설정의 현재 보관함 AI 접근에서 읽기·수정 권한을 정하세요. 서버에 외부 AI를 "
                                         "연결하려면 로그인 확인과 연결 승인이 필요합니다.")
                               : section("필요할 때 AI 연결하기",
                                         "설정의 현재 보관함 AI 접근에서 같은 PC의 stdio·localhost HTTP 연결과 "
                                         "읽기·수정 권한을 관리하세요. 로컬 연결에는 로그인이 필요하지 않습니다."),
      section("AI에 문서 작성 지침 공유하기",
              "서버 보관함에서는 설정의 문서 작성 지침을 저장해 AI에 공유할 수 있습니다. 이 기기의 "
              "보관함에는 적용되지 않습니다."),
      action("settings", "설정 열기", DiaryTutorialAction::settings),
  };
}

}  // namespace

// The fields are copied and have no setter, so an account confirmed later does not alter the steps
// of this object.
DiaryGettingStartedState::DiaryGettingStartedState(DiaryGettingStartedFields fields, QObject* parent)
    : QObject(parent), fields_(fields) {}

// No range check is needed: step_ starts at 0 and goTo() refuses an index outside the table.
QString DiaryGettingStartedState::stepId() const { return QString::fromUtf8(kSteps[step_].id); }

QString DiaryGettingStartedState::stepTitle() const { return QString::fromUtf8(kSteps[step_].title); }

// step_ counts from zero, so step 0 of 5 reads "1 / 5단계".
QString DiaryGettingStartedState::progressText() const {
  return QStringLiteral("%1 / %2단계").arg(QString::number(step_ + 1), QString::number(kStepCount));
}

// The first step gives "1 / 5단계, 보관 위치 선택하기".
QString DiaryGettingStartedState::progressLabel() const { return progressText() + QStringLiteral(", ") + stepTitle(); }

QList<DiaryTutorialBlock> DiaryGettingStartedState::content() const {
  switch (step_) {
    case 0:
      return storageStep(fields_);
    case 1:
      return createStep(fields_);
    case 2:
      return recordStep();
    case 3:
      return findStep();
    // Stands for index 4. A step added without its own case would also land here and show the
    // backup text.
    default:
      return backupStep(fields_);
  }
}

// A refused index changes nothing and emits nothing, so step() - 1 on the first step is harmless.
// The current index is accepted and emits again.
void DiaryGettingStartedState::goTo(int index) {
  if (index < 0 || index >= kStepCount) {
    return;
  }
  // Set before the signal, because directly connected slots read the new step from this object.
  step_ = index;
  emit stepChanged();
}
