// Attachment layout for resizable dialogs.
#include "app/AttachForm.h"

#include <cstdarg>

namespace {

// Passes without progress after which attachments count as circular.
constexpr int kMaxPasses = 10000;
constexpr int32_t kResolvedBit[4] = {0x01, 0x02, 0x04, 0x08};
constexpr int32_t kTopBottomNone = 0x10;
constexpr int32_t kLeftRightNone = 0x20;
constexpr int32_t kAllResolved = 0x0F;

// Works because facing sides add up to 3: top 0 and bottom 3, left 1 and right 2.
int Opposite(int side) { return 3 - side; }
bool NeedsSibling(int32_t type) {
  return type == ATTACH_SIBLING || type == ATTACH_SIBLING_SAME || type == ATTACH_SIBLING_POSITION;
}
bool Vertical(int side) { return side == ATTACH_TOP || side == ATTACH_BOTTOM; }

int32_t Coord(const AttachRect& r, int side) {
  switch (side) {
    case ATTACH_TOP: return r.top;
    case ATTACH_LEFT: return r.left;
    case ATTACH_RIGHT: return r.right;
    default: return r.bottom;
  }
}

void SetCoord(AttachRect* r, int side, int32_t v) {
  switch (side) {
    case ATTACH_TOP: r->top = v; break;
    case ATTACH_LEFT: r->left = v; break;
    case ATTACH_RIGHT: r->right = v; break;
    default: r->bottom = v; break;
  }
}

// The sibling side a type-2 side is measured from: the facing one.
int FacingSide(int side) { return Opposite(side); }

int32_t StartFlags(const CAttachData& d) {
  int32_t flags = 0;
  if (d.type[ATTACH_TOP] == ATTACH_NONE && d.type[ATTACH_BOTTOM] == ATTACH_NONE) flags |= kTopBottomNone;
  if (d.type[ATTACH_LEFT] == ATTACH_NONE && d.type[ATTACH_RIGHT] == ATTACH_NONE) flags |= kLeftRightNone;
  return flags;
}

// Two ATTACH_NONE sides would wait for each other for ever, so such a direction counts as resolved
// from the start and keeps its coordinates. Left and right both ATTACH_NONE turn 0x20 into 0x26.
int32_t FlagsWithFixedDirections(int32_t start) {
  int32_t flags = start;
  if (start & kTopBottomNone) flags |= kResolvedBit[ATTACH_TOP] | kResolvedBit[ATTACH_BOTTOM];
  if (start & kLeftRightNone) flags |= kResolvedBit[ATTACH_LEFT] | kResolvedBit[ATTACH_RIGHT];
  return flags;
}

}  // namespace

CAttachForm::~CAttachForm() = default;

int CAttachForm::Find(uint32_t id) const {
  for (size_t i = 0; i < m_records.size(); ++i)
    if (m_records[i].controlId == id) return static_cast<int>(i);
  return -1;
}

const CAttachData* CAttachForm::Record(uint32_t id) const {
  const int i = Find(id);
  return i < 0 ? nullptr : &m_records[static_cast<size_t>(i)];
}

int CAttachForm::Attach(uint32_t id, ...) {
  std::vector<AttachPair> pairs;
  va_list args;
  va_start(args, id);
  for (;;) {
    // A 0 ends the list only where a key is due; as a value it is stored, so ATTACH_NONE can be
    // passed. Callers must end with a 0 key, or va_arg reads beyond the arguments.
    const int key = va_arg(args, int);
    if (key == 0) break;
    const int value = va_arg(args, int);
    pairs.push_back({key, value});
  }
  va_end(args);
  pairs.push_back({0, 0});
  return AttachList(id, pairs.data());
}

int CAttachForm::AttachList(uint32_t id, const AttachPair* list) {
  if (!list || list[0].key == 0) return 1;
  int count = 0;
  while (list[count].key != 0) ++count;
  return SetAttachment(id, list, count);
}

int CAttachForm::SetAttachment(uint32_t id, const AttachPair* pairs, int count) {
  int index = Find(id);
  if (index < 0) {
    CAttachData fresh;
    fresh.controlId = id;
    m_records.push_back(fresh);
    index = static_cast<int>(m_records.size()) - 1;
  }
  CAttachData& d = m_records[static_cast<size_t>(index)];
  // Offsets count only for the call that gives them; Initialize computes those left out. Types and
  // percentages of an earlier call stay until a pair replaces them.
  for (int32_t& given : d.givenOffset) given = kAttachNotGiven;
  bool badKey = false;
  for (int i = 0; i < count && pairs; ++i) {
    const int32_t key = pairs[i].key;
    const int32_t value = pairs[i].value;
    if (key < ATTACH_KEY_TOP_TYPE || key > ATTACH_KEY_BOTTOM_SIBLING) {
      badKey = true;
      continue;
    }
    // Keys come in groups of four, one key per side. Key 7 gives side 6 % 4 = 2, right, and group
    // 6 / 4 = 1, the offset.
    const int side = (key - 1) % 4;
    switch ((key - 1) / 4) {
      case 0: d.type[side] = value; break;
      case 1: d.givenOffset[side] = value; break;
      case 2: d.percent[side] = value; break;
      default: d.siblingId[side] = static_cast<uint32_t>(value); break;
    }
  }
  bool missingSibling = false;
  for (int side = 0; side < 4; ++side) {
    if (!NeedsSibling(d.type[side])) d.siblingId[side] = 0;
    else if (d.siblingId[side] == 0) missingSibling = true;
  }
  // The whole record goes, rectangle included, even if it existed before this call.
  if (badKey || missingSibling) {
    m_records.erase(m_records.begin() + index);
    return 0;
  }
  return 1;
}

int CAttachForm::SetControlRect(uint32_t id, const AttachRect& rect) {
  int index = Find(id);
  if (index < 0) {
    CAttachData fresh;
    fresh.controlId = id;
    m_records.push_back(fresh);
    index = static_cast<int>(m_records.size()) - 1;
  }
  m_records[static_cast<size_t>(index)].rect = rect;
  return 1;
}

int CAttachForm::GetControlRect(uint32_t id, AttachRect* rect) const {
  const CAttachData* d = Record(id);
  if (!d) return 0;
  if (rect) *rect = d->rect;
  return 1;
}

int CAttachForm::RemoveControl(uint32_t id) {
  const int index = Find(id);
  if (index >= 0) m_records.erase(m_records.begin() + index);
  return 1;
}

// Tells whether Resolve would find every coordinate it reads. Initialize and Layout both ask here,
// which keeps the dependency check and the real layout in step. flags runs parallel to m_records,
// and sibling indices must be set already.
bool CAttachForm::CanResolve(const CAttachData& d, int side, const int32_t* flags) const {
  switch (d.type[side]) {
    case ATTACH_FORM:
    case ATTACH_OPPOSITE_FORM:
    case ATTACH_POSITION:
      return true;
    case ATTACH_NONE:
      // d must be an element of m_records, not a copy: its address gives its index in flags.
      return (flags[&d - m_records.data()] & kResolvedBit[Opposite(side)]) != 0;
    case ATTACH_SIBLING:
      return (flags[d.sibling[side]] & kResolvedBit[FacingSide(side)]) != 0;
    case ATTACH_SIBLING_SAME:
      return (flags[d.sibling[side]] & kResolvedBit[side]) != 0;
    case ATTACH_SIBLING_POSITION: {
      const int32_t need = Vertical(side) ? (kResolvedBit[ATTACH_TOP] | kResolvedBit[ATTACH_BOTTOM])
                                          : (kResolvedBit[ATTACH_LEFT] | kResolvedBit[ATTACH_RIGHT]);
      return (flags[d.sibling[side]] & need) == need;
    }
    default:
      return false;
  }
}

// Call only after CanResolve has agreed, since the newRect values read here are taken as final. In
// a form 400 wide, a right side of type ATTACH_FORM with offset 10 lands at 390.
int32_t CAttachForm::Resolve(const CAttachData& d, int side) const {
  const int32_t o = d.offset[side];
  const int32_t p = d.percent[side];
  const int32_t formSize = Vertical(side) ? m_nFormHeight : m_nFormWidth;
  const int32_t base = Vertical(side) ? m_nPercentBaseV : m_nPercentBaseH;
  const bool lowSide = side == ATTACH_TOP || side == ATTACH_LEFT;
  const AttachRect* s = d.sibling[side] >= 0 ? &m_records[static_cast<size_t>(d.sibling[side])].newRect : nullptr;
  switch (d.type[side]) {
    case ATTACH_NONE: {
      // The size from before the layout is kept: with right resolved to 380 and a width of 80,
      // left becomes 300.
      const int32_t other = Coord(d.newRect, Opposite(side));
      const int32_t size = Vertical(side) ? d.height : d.width;
      return lowSide ? other - size : other + size;
    }
    case ATTACH_FORM: return lowSide ? o : formSize - o;
    case ATTACH_SIBLING: return lowSide ? Coord(*s, FacingSide(side)) + o : Coord(*s, FacingSide(side)) - o;
    case ATTACH_OPPOSITE_FORM: return lowSide ? formSize - o : o;
    case ATTACH_SIBLING_SAME: return lowSide ? Coord(*s, side) + o : Coord(*s, side) - o;
    // Multiplying first keeps the share in integers: width 401, 50 percent and offset 10 put left
    // at 20050 / 100 + 10 = 210, while 50 / 100 alone would be 0.
    case ATTACH_POSITION: return lowSide ? formSize * p / base + o : formSize * p / base - o;
    default: {  // ATTACH_SIBLING_POSITION
      const int32_t siblingSize = Vertical(side) ? s->bottom - s->top : s->right - s->left;
      return siblingSize * p / base + o;
    }
  }
}

// The inverse of Resolve, measured on rect instead of newRect: the offset makes Resolve return the
// present coordinate while form and sibling are unchanged. A right side at 390 in a form 400 wide
// gives 10.
int32_t CAttachForm::ComputeOffset(const CAttachData& d, int side) const {
  const int32_t c = Coord(d.rect, side);
  const int32_t p = d.percent[side];
  const int32_t formSize = Vertical(side) ? m_nFormHeight : m_nFormWidth;
  const int32_t base = Vertical(side) ? m_nPercentBaseV : m_nPercentBaseH;
  const bool lowSide = side == ATTACH_TOP || side == ATTACH_LEFT;
  const AttachRect* s = d.sibling[side] >= 0 ? &m_records[static_cast<size_t>(d.sibling[side])].rect : nullptr;
  switch (d.type[side]) {
    case ATTACH_FORM: return lowSide ? c : formSize - c;
    case ATTACH_SIBLING: return lowSide ? c - Coord(*s, FacingSide(side)) : Coord(*s, FacingSide(side)) - c;
    case ATTACH_OPPOSITE_FORM: return lowSide ? formSize - c : c;
    case ATTACH_SIBLING_SAME: return lowSide ? c - Coord(*s, side) : Coord(*s, side) - c;
    case ATTACH_POSITION: return lowSide ? c - p * formSize / base : p * formSize / base - c;
    case ATTACH_SIBLING_POSITION: {
      const int32_t siblingSize = Vertical(side) ? s->bottom - s->top : s->right - s->left;
      return c - siblingSize * p / base;
    }
    default: return 0;
  }
}

// Form size and control rectangles must be set before, because missing offsets are measured from
// them. Sibling indices come first, as ComputeOffset follows them; the form counts as valid only
// after the dependency check, so after an early return Layout refuses to run.
int CAttachForm::Initialize() {
  m_bValid = 0;
  for (CAttachData& d : m_records) {
    d.flags = StartFlags(d);
    for (int side = 0; side < 4; ++side) {
      d.offset[side] = d.givenOffset[side];
      d.sibling[side] = -1;
    }
  }
  for (CAttachData& d : m_records) {
    for (int side = 0; side < 4; ++side) {
      if (!NeedsSibling(d.type[side])) continue;
      // An index stands for a position in m_records and goes stale when an earlier record is
      // removed, so Initialize has to run again then.
      d.sibling[side] = Find(d.siblingId[side]);
      if (d.sibling[side] < 0) return 0;
    }
  }
  for (CAttachData& d : m_records)
    for (int side = 0; side < 4; ++side)
      if (d.givenOffset[side] == kAttachNotGiven) d.offset[side] = ComputeOffset(d, side);

  // Dependency check: the passes must resolve every side.
  std::vector<int32_t> flags(m_records.size());
  for (size_t i = 0; i < m_records.size(); ++i) flags[i] = FlagsWithFixedDirections(m_records[i].flags);
  for (int pass = 0;; ++pass) {
    bool done = true;
    for (size_t i = 0; i < m_records.size(); ++i) {
      if ((flags[i] & kAllResolved) == kAllResolved) continue;
      for (int side = 0; side < 4; ++side)
        if (!(flags[i] & kResolvedBit[side]) && CanResolve(m_records[i], side, flags.data()))
          flags[i] |= kResolvedBit[side];
      if ((flags[i] & kAllResolved) != kAllResolved) done = false;
    }
    if (done) break;
    // In a circle, such as two left sides that each follow the other, no bit is ever set, so only
    // this limit ends the loop.
    if (pass + 1 >= kMaxPasses) return 0;
  }
  m_bValid = 1;
  // The class name bypasses virtual dispatch: with a CAttachFormWndHelper the records are settled
  // but no widget moves.
  CAttachForm::Layout(m_nFormWidth, m_nFormHeight);
  return 1;
}

int CAttachForm::Layout(int width, int height) {
  if (!m_bValid) return 0;
  if (m_records.empty()) return 1;
  m_nFormWidth = width;
  m_nFormHeight = height;
  std::vector<int32_t> flags(m_records.size());
  for (size_t i = 0; i < m_records.size(); ++i) {
    CAttachData& d = m_records[i];
    // Sides of a direction without attachments are never written later, so newRect has to start as
    // a copy. The sizes are taken here for the ATTACH_NONE sides that follow their opposite.
    d.newRect = d.rect;
    d.width = d.rect.right - d.rect.left;
    d.height = d.rect.bottom - d.rect.top;
    d.flags &= kTopBottomNone | kLeftRightNone;
    flags[i] = FlagsWithFixedDirections(d.flags);
  }
  // A side resolved in a pass serves those after it at once, so the passes needed depend on record
  // order. If A follows B and B follows C, stored as A, B, C, the three passes settle C, then B,
  // then A.
  for (int pass = 0;; ++pass) {
    bool done = true;
    for (size_t i = 0; i < m_records.size(); ++i) {
      if ((flags[i] & kAllResolved) == kAllResolved) continue;
      CAttachData& d = m_records[i];
      for (int side = 0; side < 4; ++side) {
        if ((flags[i] & kResolvedBit[side]) || !CanResolve(d, side, flags.data())) continue;
        SetCoord(&d.newRect, side, Resolve(d, side));
        flags[i] |= kResolvedBit[side];
      }
      if ((flags[i] & kAllResolved) != kAllResolved) done = false;
    }
    if (done) break;
    if (pass + 1 >= kMaxPasses) return 0;
  }
  // Copied only once all sides are resolved, so a result of 0 leaves the old rectangles. The
  // offsets stay as they are, which keeps truncation from adding up over many resizes.
  for (size_t i = 0; i < m_records.size(); ++i) {
    m_records[i].rect = m_records[i].newRect;
    m_records[i].flags = flags[i];
  }
  return 1;
}

// ---- Widget helper --------------------------------------------------------

CAttachFormWndHelper::~CAttachFormWndHelper() = default;

QWidget* CAttachFormWndHelper::Control(uint32_t id) const {
  if (!m_pWindow) return nullptr;
  // Searches nested children too; the object name must be the decimal id, such as "1001".
  return m_pWindow->findChild<QWidget*>(QString::number(id));
}

bool CAttachFormWndHelper::ControlRect(uint32_t id, AttachRect* rect) const {
  QWidget* control = Control(id);
  if (!control) return false;
  // The rectangle is in window coordinates whatever the control's parent, and right and bottom lie
  // one past the last pixel.
  const QPoint topLeft = control->parentWidget() == m_pWindow ? control->pos()
                                                               : control->mapTo(m_pWindow, QPoint(0, 0));
  *rect = AttachRect{topLeft.x(), topLeft.y(), topLeft.x() + control->width(), topLeft.y() + control->height()};
  return true;
}

int CAttachFormWndHelper::AttachList(uint32_t id, const AttachPair* list) {
  AttachRect rect{};
  if (ControlRect(id, &rect)) SetControlRect(id, rect);
  return CAttachForm::AttachList(id, list);
}

// Stores the control's present rectangle before its attachment, because Initialize measures from
// it and does not read it again.
int CAttachFormWndHelper::SetAttachment(uint32_t id, const AttachPair* pairs, int count) {
  AttachRect rect{};
  if (ControlRect(id, &rect)) SetControlRect(id, rect);
  return CAttachForm::SetAttachment(id, pairs, count);
}

int CAttachFormWndHelper::Initialize() {
  if (m_pWindow) SetFormSize(m_pWindow->width(), m_pWindow->height());
  // Siblings without a record of their own get one that never moves.
  std::vector<uint32_t> missing;
  // Collected first because SetControlRect may append to m_records, which would invalidate this
  // loop's iterators.
  for (const CAttachData& d : m_records)
    for (uint32_t sibling : d.siblingId)
      if (sibling != 0 && Find(sibling) < 0) missing.push_back(sibling);
  for (uint32_t id : missing) {
    AttachRect rect{};
    // One id can be listed several times, hence the second Find. An id without a widget stays
    // missing and makes the base Initialize return 0.
    if (Find(id) < 0 && ControlRect(id, &rect)) SetControlRect(id, rect);
  }
  return CAttachForm::Initialize();
}

int CAttachFormWndHelper::Layout(int width, int height) {
  if (!CAttachForm::Layout(width, height)) return 0;
  for (const CAttachData& d : m_records) {
    QWidget* control = Control(d.controlId);
    AttachRect current{};
    if (!control || !ControlRect(d.controlId, &current) || current == d.rect) continue;
    QPoint topLeft(d.rect.left, d.rect.top);
    if (control->parentWidget() != m_pWindow && control->parentWidget())
      topLeft = control->parentWidget()->mapFrom(m_pWindow, topLeft);
    control->setGeometry(topLeft.x(), topLeft.y(), d.rect.right - d.rect.left, d.rect.bottom - d.rect.top);
  }
  return 1;
}

// ---- Dialog ---------------------------------------------------------------

CAttachDialog::CAttachDialog(QWidget* parent) : QDialog(parent) { m_attach.Bind(this); }

CAttachDialog::~CAttachDialog() = default;

void CAttachDialog::showEvent(QShowEvent* event) {
  if (!m_bInitDone) {
    m_bInitDone = true;
    m_attach.SetFormSize(width(), height());
    if (m_attach.m_nMinTrackWidth > 0 && m_attach.m_nMinTrackHeight > 0)
      setMinimumSize(m_attach.m_nMinTrackWidth, m_attach.m_nMinTrackHeight);
    if (m_attach.m_nMaxTrackWidth > 0 && m_attach.m_nMaxTrackHeight > 0)
      setMaximumSize(m_attach.m_nMaxTrackWidth, m_attach.m_nMaxTrackHeight);
  }
  QDialog::showEvent(event);
}

void CAttachDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // Until Initialize has succeeded Layout returns 0, so early resize events move nothing.
  m_attach.Layout(width(), height());
}

#include "moc_AttachForm.cpp"
