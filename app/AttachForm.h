// Attachment layout for resizable dialogs.
//
// Each control is described by an attachment record that ties each of its
// four sides to the form (the dialog's client area), to a sibling control or
// to a proportional position; whenever the form changes size, Layout computes
// every control's new rectangle. CAttachForm is the window-free engine,
// CAttachFormWndHelper reads the controls' rectangles from a widget and moves
// them, CAttachDialog is a dialog that lays its controls out on resizing.
// All arithmetic is 32-bit integer; divisions truncate. Failures are results:
// SetAttachment 0 (record removed), Initialize 0 (form invalid), Layout 0
// (nothing moves).
#pragma once

#include <QDialog>
#include <cstdint>
#include <vector>

enum AttachType : int32_t {
  ATTACH_NONE = 0,             // the side follows the opposite side (size kept)
  ATTACH_FORM = 1,             // offset from the form's own side
  ATTACH_SIBLING = 2,          // offset from the sibling's facing side
  ATTACH_OPPOSITE_FORM = 3,    // offset from the form's opposite side
  ATTACH_SIBLING_SAME = 4,     // offset from the sibling's same side
  ATTACH_POSITION = 5,         // percentage of the form's size, plus offset
  ATTACH_SIBLING_POSITION = 6, // percentage of the sibling's size, plus offset
};

// Keys of SetAttachment's (key, value) pairs.
enum AttachKey : int32_t {
  ATTACH_KEY_TOP_TYPE = 1, ATTACH_KEY_LEFT_TYPE, ATTACH_KEY_RIGHT_TYPE, ATTACH_KEY_BOTTOM_TYPE,
  ATTACH_KEY_TOP_OFFSET, ATTACH_KEY_LEFT_OFFSET, ATTACH_KEY_RIGHT_OFFSET, ATTACH_KEY_BOTTOM_OFFSET,
  ATTACH_KEY_TOP_PERCENT, ATTACH_KEY_LEFT_PERCENT, ATTACH_KEY_RIGHT_PERCENT, ATTACH_KEY_BOTTOM_PERCENT,
  ATTACH_KEY_TOP_SIBLING, ATTACH_KEY_LEFT_SIBLING, ATTACH_KEY_RIGHT_SIBLING, ATTACH_KEY_BOTTOM_SIBLING,
};

struct AttachRect {
  int32_t left, top, right, bottom;
  bool operator==(const AttachRect&) const = default;
};

struct AttachPair {
  int32_t key;
  int32_t value;
};

// Sides, in the order of the keys.
enum AttachSide : int { ATTACH_TOP = 0, ATTACH_LEFT = 1, ATTACH_RIGHT = 2, ATTACH_BOTTOM = 3 };

inline constexpr int32_t kAttachNotGiven = 2147483647;

struct CAttachData {
  uint32_t controlId = 0;
  int32_t type[4] = {};                 // by AttachSide
  int32_t givenOffset[4] = {kAttachNotGiven, kAttachNotGiven, kAttachNotGiven, kAttachNotGiven};
  int32_t offset[4] = {};               // in use: given, or computed by Initialize
  int32_t percent[4] = {};
  uint32_t siblingId[4] = {};           // 0 when the side's type needs none
  int sibling[4] = {-1, -1, -1, -1};    // record index of the sibling, set by Initialize
  AttachRect newRect{};
  AttachRect rect{};
  int32_t width = 0, height = 0;
  int32_t flags = 0;  // 0x01 top, 0x02 left, 0x04 right, 0x08 bottom resolved;
                      // 0x10 top and bottom, 0x20 left and right both ATTACH_NONE
};

class CAttachForm {
 public:
  CAttachForm() = default;
  virtual ~CAttachForm();

  // Variadic form: key, value, key, value, ..., 0 (all int).
  int Attach(uint32_t id, ...);
  // Pairs until a key of 0; an empty list returns 1 without a change.
  virtual int AttachList(uint32_t id, const AttachPair* list);
  virtual int SetAttachment(uint32_t id, const AttachPair* pairs, int count);
  virtual int SetControlRect(uint32_t id, const AttachRect& rect);
  virtual int GetControlRect(uint32_t id, AttachRect* rect) const;
  virtual int RemoveControl(uint32_t id);
  virtual int Initialize();
  virtual int Layout(int width, int height);

  int RecordCount() const { return static_cast<int>(m_records.size()); }
  const CAttachData* Record(uint32_t id) const;
  bool IsValid() const { return m_bValid != 0; }
  int FormWidth() const { return m_nFormWidth; }
  int FormHeight() const { return m_nFormHeight; }
  void SetFormSize(int width, int height) {
    m_nFormWidth = width;
    m_nFormHeight = height;
  }

 protected:
  int Find(uint32_t id) const;
  std::vector<CAttachData> m_records;

 private:
  bool CanResolve(const CAttachData& d, int side, const int32_t* flags) const;
  int32_t Resolve(const CAttachData& d, int side) const;
  int32_t ComputeOffset(const CAttachData& d, int side) const;

  int m_bValid = 0;
  int m_nPercentBaseH = 100;
  int m_nPercentBaseV = 100;
  int m_nFormWidth = 0;
  int m_nFormHeight = 0;
};

// The engine over a widget's child controls, found by their object names
// (their ids).
class CAttachFormWndHelper : public CAttachForm {
 public:
  CAttachFormWndHelper() = default;
  ~CAttachFormWndHelper() override;

  void Bind(QWidget* window) { m_pWindow = window; }
  QWidget* Window() const { return m_pWindow; }

  int AttachList(uint32_t id, const AttachPair* list) override;
  int SetAttachment(uint32_t id, const AttachPair* pairs, int count) override;
  int Initialize() override;
  int Layout(int width, int height) override;

  int m_nMaxTrackWidth = 0, m_nMaxTrackHeight = 0;
  int m_nMinTrackWidth = 0, m_nMinTrackHeight = 0;
  int m_bClipChildren = 1;

 private:
  QWidget* Control(uint32_t id) const;
  bool ControlRect(uint32_t id, AttachRect* rect) const;

  QWidget* m_pWindow = nullptr;
};

// A dialog whose controls follow their attachments when it is resized. A
// derived dialog attaches its controls and calls m_attach.Initialize() once
// it has its initial size.
class CAttachDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CAttachDialog(QWidget* parent = nullptr);
  ~CAttachDialog() override;

  CAttachFormWndHelper m_attach;

 protected:
  // The form takes the dialog's size at its first showing.
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool m_bInitDone = false;
};
