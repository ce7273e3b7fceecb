/*
 * Carries a search's definition between a caller's query collection and the session that op()
 * returns. To store one, the collection saves itself into a local memory stream and the session
 * call gets that stream's address. To read one, the session fills the stream and the collection
 * loads itself from it.
 */
#pragma once
// The saved-search forwards of TSession (included by session.h): a search's
// definition travels as the bytes its query collection saves into a stream.
#include "client/session/session.h"
#include "rtl/stream.h"

namespace orv {

template <class TQueries>
void TSession::SearchAdd(const std::string& ASearchID, IParameters* AAttributes,
                         TQueries& AQueries) {
  TMemoryStream queries;
  AQueries.SaveToStream(queries);
  RefPtr<ISession> session(op());
  session->SearchAdd(ASearchID, AAttributes, &queries);
}

template <class TQueries>
void TSession::SearchEdit(const std::string& ASearchID, IParameters* AAttributes,
                          TQueries& AQueries) {
  TMemoryStream queries;
  AQueries.SaveToStream(queries);
  RefPtr<ISession> session(op());
  session->SearchEdit(ASearchID, AAttributes, &queries);
}

template <class TQueries>
void TSession::SearchGetDefinition(const std::string& ASearchID, TQueries& AQueries) {
  TMemoryStream queries;
  {
    RefPtr<ISession> session(op());
    session->SearchGetDefinition(ASearchID, &queries);
  }
  // No bytes means no definition, so the collection is emptied instead of keeping its earlier
  // queries or parsing an empty stream.
  if (queries.Size() == 0) {
    AQueries.Clear();
    return;
  }
  queries.SetPosition(0);
  AQueries.LoadFromStream(queries);
}

template <class TQueries>
void TSession::SearchSetDefinition(const std::string& ASearchID, TQueries* AQueries) {
  RefPtr<ISession> session(op());
  // A null collection is passed on as a null stream, which stays distinct from the bytes an
  // existing but empty collection saves.
  if (!AQueries) {
    session->SearchSetDefinition(ASearchID, nullptr);
    return;
  }
  TMemoryStream queries;
  AQueries->SaveToStream(queries);
  session->SearchSetDefinition(ASearchID, &queries);
}

}  // namespace orv
