/*
 * Keeps each control's state in a map keyed by control id, filled from the template when a dialog
 * is built; the Window operations read and write that map, and the driver methods play user input
 * by forwarding to the DialogHandler once the dialog is checked to be still open. Message boxes,
 * menus and pickers log each request in the HeadlessWindowSystem and take their answers from its
 * queues, first in, first out. Worker calls reach a dialog through its own UiCallQueue, which the
 * system's Pump methods drain on the calling thread; ending or destroying a dialog closes the
 * queue. Timers run on a virtual clock that moves only in AdvanceTimers.
 */
#include "platform/window/window_headless.h"

#include <algorithm>
#include <thread>

#include "platform/window/ui_call_queue.h"

// The queue gets no wake function, so a worker's call simply waits until the driver pumps it.
HeadlessDialog::HeadlessDialog(const DialogTemplate& dialogTemplate, DialogHandler& handler,
                               HeadlessWindowSystem& system)
    : template_(dialogTemplate), handler_(handler), system_(system), queue_(std::make_shared<UiCallQueue>()) {
  // Entries with kNoControlId get no state. A repeated id overwrites the same map entry. The
  // default button is the first DefButton in the template, and focus goes to the first tab stop
  // that starts enabled and visible.
  for (const ControlTemplate& c : template_.controls) {
    if (c.id == kNoControlId) continue;
    HeadlessControl& control = controls_[c.id];
    control.kind = c.kind;
    control.text = c.text;
    control.visible = !c.Has(control_flag::kHidden);
    control.enabled = !c.Has(control_flag::kDisabled);
    if (c.kind == ControlKind::DefButton && defaultButton_ == kNoControlId) defaultButton_ = c.id;
    if (focus_ == kNoControlId && c.Has(control_flag::kTabStop) && control.enabled && control.visible) focus_ = c.id;
  }
  // The starting place is the origin at the minimum size; it is fitted to the screens only when
  // SetPlacement is called.
  placement_ = {0, 0, MinimumWidth(), MinimumHeight()};
}

// Integer arithmetic: a template 200 wide and 100 high gives 300 by 162, since 100*13/8 is 162.5.
int HeadlessDialog::MinimumWidth() const { return template_.width * 6 / 4; }
int HeadlessDialog::MinimumHeight() const { return template_.height * 13 / 8; }

void HeadlessDialog::SetPlacement(const WindowRect& rect) {
  placement_ = FitOnScreens(rect, system_.screens_, MinimumWidth(), MinimumHeight());
}

// The queue is shared with any worker that took Caller(), so it can outlive the dialog; closing it
// here makes such a worker get false instead of waiting forever.
HeadlessDialog::~HeadlessDialog() { queue_->Close(); }

HeadlessControl* HeadlessDialog::Find(int id) {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : &it->second;
}

const HeadlessControl* HeadlessDialog::Control(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : &it->second;
}

// --- Driver ----------------------------------------------------------------

void HeadlessDialog::Click(int id) {
  HeadlessControl* c = Find(id);
  // A click on an ended dialog or on an unknown, disabled or hidden control does nothing. A check
  // box is toggled before the handler runs, so the handler reads the new state.
  if (ended_ || !c || !c->enabled || !c->visible) return;
  if (c->kind == ControlKind::CheckBox) c->checked = !c->checked;
  handler_.OnCommand(*this, id, kNotifyClicked);
}

void HeadlessDialog::TypeText(int id, std::u16string_view text) {
  HeadlessControl* c = Find(id);
  // Unlike Click, a hidden edit box still accepts typing; only enabled is checked.
  if (ended_ || !c || !c->enabled) return;
  c->text = text;
  handler_.OnCommand(*this, id, kNotifyEditChanged);
}

void HeadlessDialog::PressEnter() {
  if (ended_) return;
  // The default button takes Enter, as in a real dialog.
  const HeadlessControl* control = Find(defaultButton_);
  // A default button that is missing, disabled or hidden falls back to the Ok command.
  if (control && control->enabled && control->visible) return handler_.OnCommand(*this, defaultButton_, kNotifyClicked);
  handler_.OnCommand(*this, kIdOk, kNotifyClicked);
}

void HeadlessDialog::PressF1() {
  if (!ended_) handler_.OnCommand(*this, kIdHelp, kNotifyClicked);
}

void HeadlessDialog::RightClickRow(int id, int row) {
  HeadlessControl* c = Find(id);
  // Rows outside the list are ignored and the handler is not called.
  if (ended_ || !c || row < 0 || row >= int(c->rows.size())) return;
  handler_.OnRowContextMenu(*this, id, row);
}

void HeadlessDialog::DropFiles(const std::vector<std::u16string>& paths) {
  if (!ended_) handler_.OnDropFiles(*this, paths);
}

void HeadlessDialog::PressEscape() {
  if (!ended_) handler_.OnCommand(*this, kIdCancel, kNotifyClicked);
}

void HeadlessDialog::Close() { ChooseSystemCommand(kSysCommandClose); }

void HeadlessDialog::ChooseSystemCommand(int command) {
  if (!ended_) handler_.OnSysCommand(*this, command);
}

// Example: timer 1 every 100 ms and timer 2 every 250 ms, starting at 0, advanced by 500. Ticks go
// 1@100, 1@200, 2@250, 1@300, 1@400, 1@500, 2@500. The tie at 500 goes to the lower id because the
// map is walked in id order and only a strictly earlier due replaces the pick.
void HeadlessDialog::AdvanceTimers(std::chrono::milliseconds elapsed) {
  const int64_t end = clockMs_ + elapsed.count();
  for (;;) {
    // The earliest due tick within the interval; ties go to the lower id.
    int next = 0;
    int64_t due = 0;
    bool found = false;
    for (const auto& [id, timer] : timers_) {
      if (timer.due <= end && (!found || timer.due < due)) {
        next = id;
        due = timer.due;
        found = true;
      }
    }
    // The scan is repeated after every tick, so timers that the handler starts, stops or restarts
    // during OnTimer are respected; ending the dialog stops the ticking.
    if (!found || ended_) break;
    clockMs_ = due;
    Timer& timer = timers_[next];
    // The due time moves forward before the handler runs, so a handler that stops or restarts this
    // timer is not undone afterwards.
    timer.due += timer.period;
    handler_.OnTimer(*this, next);
  }
  // The clock reaches the end of the interval even when the dialog ended partway through.
  clockMs_ = end;
}

bool HeadlessDialog::IsVisible(int id) const {
  const HeadlessControl* c = Control(id);
  return c && c->visible;
}

bool HeadlessDialog::IsEnabled(int id) const {
  const HeadlessControl* c = Control(id);
  return c && c->enabled;
}

int HeadlessDialog::ProgressPosition(int id) const {
  const HeadlessControl* c = Control(id);
  return c ? c->progress : 0;
}

std::vector<std::vector<std::u16string>> HeadlessDialog::Rows(int id) const {
  const HeadlessControl* c = Control(id);
  return c ? c->rows : std::vector<std::vector<std::u16string>>();
}

std::vector<std::pair<int, std::u16string>> HeadlessDialog::SystemMenuItems() const { return systemMenu_; }

bool HeadlessDialog::IsTimerRunning(int timerId) const { return timers_.count(timerId) != 0; }

// --- Window ------------------------------------------------------------------

void HeadlessDialog::EndDialog(int result) {
  // Only the first call counts: its result is kept, the timers are dropped and waiting worker
  // calls are refused.
  if (ended_) return;
  ended_ = true;
  result_ = result;
  timers_.clear();
  queue_->Close();
}

void HeadlessDialog::SetControlText(int id, std::u16string_view text) {
  if (HeadlessControl* c = Find(id)) c->text = text;
}

std::u16string HeadlessDialog::GetControlText(int id) {
  HeadlessControl* c = Find(id);
  return c ? c->text : std::u16string();
}

void HeadlessDialog::SetChecked(int id, bool checked) {
  if (HeadlessControl* c = Find(id)) c->checked = checked;
}

bool HeadlessDialog::IsChecked(int id) {
  HeadlessControl* c = Find(id);
  return c && c->checked;
}

void HeadlessDialog::ShowControl(int id, bool visible) {
  if (HeadlessControl* c = Find(id)) c->visible = visible;
}

void HeadlessDialog::EnableControl(int id, bool enabled) {
  if (HeadlessControl* c = Find(id)) c->enabled = enabled;
}

void HeadlessDialog::SetProgressPosition(int id, int position) {
  // Out-of-range positions are clamped, so 150 gives 100 and -5 gives 0.
  if (HeadlessControl* c = Find(id)) c->progress = std::clamp(position, 0, 100);
}

void HeadlessDialog::SetControlFont(int id, const FontDescription& font) {
  if (HeadlessControl* c = Find(id)) c->font = font;
}

// A negative index is ignored and an index past the end appends. Widths are inserted at the same
// position so they stay paired with the headings; rows that already exist are not widened.
void HeadlessDialog::AddListColumn(int id, int index, std::u16string_view heading, int widthPixels) {
  HeadlessControl* c = Find(id);
  if (!c || index < 0) return;
  size_t at = std::min(static_cast<size_t>(index), c->columns.size());
  c->columns.insert(c->columns.begin() + at, std::u16string(heading));
  c->columnWidths.insert(c->columnWidths.begin() + at, widthPixels);
}

void HeadlessDialog::SetFullRowSelection(int id) {
  if (HeadlessControl* c = Find(id)) c->fullRowSelection = true;
}

// The tooltip vectors are cleared too, keeping one entry per row.
void HeadlessDialog::DeleteAllRows(int id) {
  if (HeadlessControl* c = Find(id)) {
    c->rows.clear();
    c->rowToolTips.clear();
    c->cellToolTips.clear();
  }
}

int HeadlessDialog::InsertRow(int id, int row, std::u16string_view firstColumnText) {
  HeadlessControl* c = Find(id);
  if (!c || row < 0) return -1;
  // Example: with 3 rows, row 10 lands at index 3 and 3 is returned.
  size_t at = std::min(static_cast<size_t>(row), c->rows.size());
  // The cells match the current column count, with at least one cell so the first-column text
  // always has a place.
  std::vector<std::u16string> item(std::max<size_t>(c->columns.size(), 1));
  item[0] = firstColumnText;
  c->rows.insert(c->rows.begin() + at, std::move(item));
  // The row and cell tooltip vectors get an entry at the same index, so all three stay in step.
  c->rowToolTips.insert(c->rowToolTips.begin() + at, std::u16string());
  c->cellToolTips.insert(c->cellToolTips.begin() + at, std::vector<std::u16string>());
  return static_cast<int>(at);
}

void HeadlessDialog::SetRowToolTip(int id, int row, std::u16string_view text) {
  HeadlessControl* c = Find(id);
  if (!c || row < 0 || static_cast<size_t>(row) >= c->rowToolTips.size()) return;
  c->rowToolTips[row] = text;
}

std::u16string HeadlessDialog::RowToolTip(int id, int row) const {
  const HeadlessControl* c = Control(id);
  if (!c || row < 0 || static_cast<size_t>(row) >= c->rowToolTips.size()) return {};
  return c->rowToolTips[row];
}

void HeadlessDialog::SetItemToolTip(int id, int row, int column, std::u16string_view text) {
  HeadlessControl* c = Find(id);
  if (!c || row < 0 || column < 0 || static_cast<size_t>(row) >= c->cellToolTips.size()) return;
  auto& cells = c->cellToolTips[row];
  // The row's cell tooltips grow on demand up to the column written.
  if (static_cast<size_t>(column) >= cells.size()) cells.resize(column + 1);
  cells[column] = text;
}

std::u16string HeadlessDialog::ItemToolTip(int id, int row, int column) const {
  const HeadlessControl* c = Control(id);
  if (!c || row < 0 || column < 0 || static_cast<size_t>(row) >= c->cellToolTips.size()) return {};
  const auto& cells = c->cellToolTips[row];
  if (static_cast<size_t>(column) < cells.size() && !cells[column].empty()) return cells[column];
  // An empty cell tooltip falls back to the row's. Indexing rowToolTips here relies on it having
  // the same length as cellToolTips.
  return c->rowToolTips[row];
}

void HeadlessDialog::DoubleClickRow(int id, int row) {
  HeadlessControl* c = Find(id);
  if (ended_ || !c || row < 0 || static_cast<size_t>(row) >= c->rows.size()) return;
  handler_.OnRowActivated(*this, id, row);
}

void HeadlessDialog::SetItemText(int id, int row, int column, std::u16string_view text) {
  HeadlessControl* c = Find(id);
  if (!c || row < 0 || column < 0 || static_cast<size_t>(row) >= c->rows.size()) return;
  auto& item = c->rows[row];
  // Writing past the row's last cell extends it with empty cells.
  if (static_cast<size_t>(column) >= item.size()) item.resize(column + 1);
  item[column] = text;
}

int HeadlessDialog::RowCount(int id) {
  HeadlessControl* c = Find(id);
  return c ? static_cast<int>(c->rows.size()) : 0;
}

std::u16string HeadlessDialog::ItemText(int id, int row, int column) {
  HeadlessControl* c = Find(id);
  if (!c || row < 0 || column < 0 || static_cast<size_t>(row) >= c->rows.size()) return {};
  const auto& item = c->rows[row];
  return static_cast<size_t>(column) < item.size() ? item[column] : std::u16string();
}

void HeadlessDialog::StartTimer(int timerId, int periodMs) {
  if (ended_ || periodMs <= 0) return;
  // Starting a running timer restarts it from the current virtual time. An ended dialog or a
  // non-positive period starts nothing.
  timers_[timerId] = Timer{periodMs, clockMs_ + periodMs};
}

void HeadlessDialog::StopTimer(int timerId) { timers_.erase(timerId); }

void HeadlessDialog::AppendSystemMenuItem(int commandId, std::u16string_view text) {
  // The separator is recorded as command 0 with empty text.
  systemMenu_.emplace_back(0, u"");  // the separator
  systemMenu_.emplace_back(commandId, std::u16string(text));
}

void HeadlessDialog::SetIcons(int iconId) { iconId_ = iconId; }

void HeadlessDialog::MessageBox(std::u16string_view text) {
  system_.messages_.push_back({ApplicationName(), std::u16string(text)});
}

bool HeadlessDialog::MessageBoxYesNo(std::u16string_view text) {
  system_.messages_.push_back({ApplicationName(), std::u16string(text), true});
  // With no answer queued the question counts as No.
  if (system_.questionAnswers_.empty()) return false;
  const bool yes = system_.questionAnswers_.front();
  system_.questionAnswers_.pop_front();
  return yes;
}

int HeadlessDialog::MessageBoxChoice(std::u16string_view text, const std::vector<std::u16string>& buttons) {
  system_.messages_.push_back({ApplicationName(), std::u16string(text), true, buttons});
  // Without a queued answer the last button is chosen, which gives -1 when there are no buttons.
  int index = int(buttons.size()) - 1;
  if (!system_.choiceAnswers_.empty()) {
    index = system_.choiceAnswers_.front();
    system_.choiceAnswers_.pop_front();
  }
  return index;
}

int HeadlessDialog::PopupMenu(const std::vector<std::u16string>& items) {
  system_.menus_.push_back(items);
  if (system_.menuAnswers_.empty()) return -1;
  const int index = system_.menuAnswers_.front();
  system_.menuAnswers_.pop_front();
  // A queued index at or past the item count is reported as no choice.
  return index < int(items.size()) ? index : -1;
}

void HeadlessDialog::SetControlToolTip(int id, std::u16string_view text) {
  if (HeadlessControl* c = Find(id)) c->toolTip = text;
}

std::vector<int> HeadlessDialog::ListColumnWidths(int id) {
  const HeadlessControl* c = Find(id);
  return c ? c->columnWidths : std::vector<int>{};
}

void HeadlessDialog::SetListColumnWidth(int id, int column, int widthPixels) {
  HeadlessControl* c = Find(id);
  if (c && column >= 0 && column < int(c->columnWidths.size())) c->columnWidths[size_t(column)] = widthPixels;
}

std::optional<std::u16string> HeadlessDialog::FileOpenDialog(const FileDialogRequest& request) {
  system_.fileRequests_.push_back({false, request});
  // Open and Save dialogs share one answer queue; a queued nullopt is used up as a cancel.
  if (system_.fileAnswers_.empty()) return std::nullopt;
  auto answer = system_.fileAnswers_.front();
  system_.fileAnswers_.pop_front();
  return answer;
}

std::optional<std::u16string> HeadlessDialog::FileSaveDialog(const FileDialogRequest& request) {
  system_.fileRequests_.push_back({true, request});
  if (system_.fileAnswers_.empty()) return std::nullopt;
  auto answer = system_.fileAnswers_.front();
  system_.fileAnswers_.pop_front();
  return answer;
}

std::optional<std::u16string> HeadlessDialog::BrowseForFolder(const FolderPickerRequest& request) {
  system_.folderRequests_.push_back(request);
  if (system_.folderAnswers_.empty()) return std::nullopt;
  auto answer = system_.folderAnswers_.front();
  system_.folderAnswers_.pop_front();
  return answer;
}

void HeadlessDialog::ShellOpen(std::u16string_view verb, std::u16string_view address) {
  system_.shellOpens_.push_back({std::u16string(verb), std::u16string(address)});
}

int HeadlessDialog::RunModalDialog(int templateId, DialogHandler& handler) {
  // Nested modal dialogs go through the system, so they are also recorded and scripted.
  return system_.RunModalDialog(templateId, handler);
}

std::shared_ptr<UiCaller> HeadlessDialog::Caller() { return queue_; }

// --- System ------------------------------------------------------------------

HeadlessWindowSystem::HeadlessWindowSystem() = default;
HeadlessWindowSystem::~HeadlessWindowSystem() = default;

HeadlessDialog& HeadlessWindowSystem::Open(int templateId, DialogHandler& handler) {
  // An unknown id opens an empty template that carries the asked-for id.
  static const DialogTemplate kEmpty{};
  const DialogTemplate* found = FindDialogTemplate(templateId);
  DialogTemplate dialogTemplate = found ? *found : kEmpty;
  dialogTemplate.id = templateId;
  // Each dialog is owned through a unique_ptr, so the returned reference stays valid as the vector
  // grows, until the system is destroyed.
  dialogs_.push_back(std::make_unique<HeadlessDialog>(dialogTemplate, handler, *this));
  HeadlessDialog& dialog = *dialogs_.back();
  handler.OnInitDialog(dialog);
  return dialog;
}

void HeadlessWindowSystem::SetModalScript(int templateId, ModalScript script) {
  scripts_[templateId] = std::move(script);
}

int HeadlessWindowSystem::RunModalDialog(int templateId, DialogHandler& handler) {
  // The run is recorded before the template check, so a missing template still shows up in
  // ModalRuns.
  modalRuns_.push_back(templateId);
  if (!FindDialogTemplate(templateId)) return -1;  // as a window system does without the resource
  HeadlessDialog& dialog = Open(templateId, handler);
  auto script = scripts_.find(templateId);
  // The script is skipped if the dialog already ended during OnInitDialog; whatever stays open
  // afterwards ends with Cancel.
  if (script != scripts_.end() && script->second && !dialog.HasEnded()) script->second(dialog);
  if (!dialog.HasEnded()) dialog.EndDialog(kIdCancel);
  return dialog.Result();
}

void HeadlessWindowSystem::AnswerNextFileDialog(std::optional<std::u16string> path) {
  fileAnswers_.push_back(std::move(path));
}

void HeadlessWindowSystem::AnswerNextFolderPicker(std::optional<std::u16string> path) {
  folderAnswers_.push_back(std::move(path));
}

void HeadlessWindowSystem::AnswerNextQuestion(bool yes) { questionAnswers_.push_back(yes); }
void HeadlessWindowSystem::AnswerNextChoice(int index) { choiceAnswers_.push_back(index); }
void HeadlessWindowSystem::AnswerNextMenu(int index) { menuAnswers_.push_back(index); }

int HeadlessWindowSystem::PumpWorkerCalls() {
  int ran = 0;
  // A call may open a dialog; index rather than iterate.
  for (size_t i = 0; i < dialogs_.size(); ++i) ran += dialogs_[i]->queue_->Drain();
  return ran;
}

bool HeadlessWindowSystem::PumpOneWorkerCall() {
  // Dialogs are tried in the order they were opened.
  for (size_t i = 0; i < dialogs_.size(); ++i)
    if (dialogs_[i]->queue_->Drain(1) == 1) return true;
  return false;
}

bool HeadlessWindowSystem::WaitForWorkerCall(std::chrono::milliseconds timeout) {
  // Polls every millisecond without running anything; a zero timeout checks only once.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (const auto& dialog : dialogs_)
      if (dialog->queue_->HasPending()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool HeadlessWindowSystem::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int ran = PumpWorkerCalls();
    // The condition is checked after every pump, and the loop sleeps only when nothing ran, so a
    // chain of worker calls is served without delay.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (ran == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
