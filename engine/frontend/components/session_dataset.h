#pragma once
// What sessions and databases need of an engine dataset. TZEBDataSet (and so
// TZEBTable and TZEBQuery) implements it beside the platform's TDataSet and
// TZEBComponent:
//   - a dataset that opens on a database calls TZEBDatabase::AddDataSet, and
//     RemoveDataSet when it closes or goes away;
//   - TZEBDatabase::Close calls CloseForDatabase, queries first;
//   - a session with AutoSessionName hands its name to the datasets of its
//     form through SetSessionName / StoreSessionName.

#include <string>
#include <string_view>

namespace zeb {

class TZEBSessionDataSet {
  public:
    virtual ~TZEBSessionDataSet() = default;

    // Queries are closed and unprepared before the other datasets of a database.
    virtual bool IsQuery() const { return false; }
    // Closes the dataset because its database closes; a query also unprepares.
    // The dataset leaves the database's list as it closes.
    virtual void CloseForDatabase() = 0;

    virtual const std::string& GetSessionName() const = 0;
    // Through the dataset's own setter (with its checks).
    virtual void SetSessionName(std::string_view name) = 0;
    // Stored as it stands, without checks (a dataset added to a form whose
    // session names itself).
    virtual void StoreSessionName(std::string_view name) = 0;
};

}  // namespace zeb
