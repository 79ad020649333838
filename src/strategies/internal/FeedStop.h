// A stop for the pass output's walk back for the feed in force, shared by
// the 2-axis drivers that write many levels or regions one after another.
//
// The pass output asks for the feed in force by walking back from the end
// of the document; in a document without feed records (a driver's, before
// its links) that walk reaches the first record every time, and writing
// many levels grew with the square of the records. A RAPID appended before
// a level and taken out after it ends the walk there. It answers the
// question as the feed in force did, so nothing written changes; it is not
// used when a flagged FEDRAT is in force (that answer differs), and the
// output itself writes no feed records.
#pragma once

#include "base/bslist.h"
#include "base/error.h"
#include "cls/CLS.h"
#include "cls/ClsQuery.h"

// Whether a stop answers as the document's feed in force does: true unless
// a flagged FEDRAT is in force. Asked once, before the levels are written.
inline bool FeedStopAnswersAlike(const ClsDocument_t* doc) {
  const CLSToolOp_t* feed = ClsLastFeedRecord(doc);
  return !(feed != nullptr && feed->type == CLS_REC_FEDRAT && feed->payload != nullptr &&
           static_cast<const ClsFedrat_t*>(feed->payload)->kind == 1);
}

// The stop for one level: appended when wanted, taken out when the level
// is written. A stop that cannot be made leaves the walk as it was.
class FeedStop {
 public:
  FeedStop(bool wanted, ClsDocument_t* doc) : doc_(doc) {
    if (!wanted || ClsNewRecord(CLS_REC_RAPID, doc_, &stop_) != ERR_OK) return;
    if (ClsAppendRecord(doc_, stop_) != ERR_OK) ClsFreeRecordAndNode(&stop_);
  }
  ~FeedStop() {
    if (stop_ == nullptr) return;
    BsListNode_t* head = doc_->records;
    if (BsListRemove(stop_, &head) == ERR_OK) {
      doc_->records = static_cast<CLSToolOp_t*>(head);
      ClsFreeRecord(doc_, &stop_);
    }
  }
  FeedStop(const FeedStop&) = delete;
  FeedStop& operator=(const FeedStop&) = delete;

 private:
  ClsDocument_t* doc_;
  CLSToolOp_t* stop_ = nullptr;
};
