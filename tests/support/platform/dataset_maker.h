#pragma once
// The dataset model's contract cases run over more than one dataset: the
// array dataset here, the engine's table component in the engine's tests.
// A case asks a maker for its datasets; what differs between datasets
// (ordering, the master-detail link, how many rows are stored) goes
// through the maker, everything else through db::TDataSet.
//
// The contract headers (dataset_*_contract.h) define parameterised suites
// in this namespace; each test program instantiates them there with its
// makers, for instance
//   INSTANTIATE_TEST_SUITE_P(Array, ContractDataLinks, ::testing::Values(ArrayMaker()),
//                            MakerCaseName);

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dataset/data_source.h"
#include "platform/dataset/dataset.h"
#include "platform/rtl/variant.h"
#include "tests/support/platform/array_dataset.h"

namespace testing_support {

struct FieldSpec {
    const char* name;
    db::TFieldType type;
    int size = 0;
};

// Checks of the contract that a dataset may not meet by its design; a case
// skips the rest of itself there when its maker names a reason.
enum class Check {
    // A failing OnFilterRecord handler is reported once for its record.
    kFilterAskedOncePerRecord,
    // Locate with an unknown key field raises db::EDatabaseError.
    kUnknownFieldIsDatabaseError,
    // An order by a text field sorts by the bytes (upper case first).
    kBinaryTextOrder,
    // A record inserted without an order stays where it was inserted.
    kInsertKeepsItsPlace,
};

class DataSetMaker {
  public:
    virtual ~DataSetMaker() = default;

    // Why `check` cannot hold for this maker's datasets, or nullptr.
    virtual const char* DesignDifference(Check /*check*/) const { return nullptr; }

    // A closed dataset named `name` with the stored fields `fields`; each
    // entry of `orders` is a ";"-separated field list the case may order by
    // (a table needs an index for it). Persistent fields may still be added.
    virtual std::unique_ptr<db::TDataSet> Make(const std::string& name,
                                               const std::vector<FieldSpec>& fields,
                                               const std::vector<std::string>& orders = {}) = 0;
    virtual void SetIndexFieldNames(db::TDataSet& ds, const std::string& names) = 0;
    virtual void SetMasterSource(db::TDataSet& ds, db::TDataSource* source) = 0;
    virtual void SetMasterFields(db::TDataSet& ds, const std::string& names) = 0;
    // Every stored row, whatever range or filter the dataset shows.
    virtual int StoredRowCount(db::TDataSet& ds) = 0;
};

struct DataSetMakerParam {
    const char* name;
    std::unique_ptr<DataSetMaker> (*make)();
};

inline void PrintTo(const DataSetMakerParam& param, std::ostream* os) {
    *os << param.name;
}

inline std::string MakerCaseName(const ::testing::TestParamInfo<DataSetMakerParam>& info) {
    return info.param.name;
}

// Appends one record through Append / Post, the values in field order
// (Empty leaves a field as it is).
inline void AppendValues(db::TDataSet& ds, const std::vector<rtl::Variant>& values) {
    ds.Append();
    for (std::size_t i = 0; i < values.size() && static_cast<int>(i) < ds.FieldCount(); ++i) {
        if (!values[i].IsEmpty()) ds.Fields()[static_cast<int>(i)]->SetAsVariant(values[i]);
    }
    ds.Post();
}

class ArrayDataSetMaker final : public DataSetMaker {
  public:
    std::unique_ptr<db::TDataSet> Make(const std::string& name,
                                       const std::vector<FieldSpec>& fields,
                                       const std::vector<std::string>& /*orders*/) override {
        auto ds = std::make_unique<TArrayDataSet>(name);
        for (const FieldSpec& field : fields)
            ds->FieldDefs().Add(field.name, field.type, field.size);
        return ds;
    }
    void SetIndexFieldNames(db::TDataSet& ds, const std::string& names) override {
        Array(ds).SetIndexFieldNames(names);
    }
    void SetMasterSource(db::TDataSet& ds, db::TDataSource* source) override {
        Array(ds).SetMasterSource(source);
    }
    void SetMasterFields(db::TDataSet& ds, const std::string& names) override {
        Array(ds).SetMasterFields(names);
    }
    int StoredRowCount(db::TDataSet& ds) override { return Array(ds).StoredRowCount(); }

  private:
    static TArrayDataSet& Array(db::TDataSet& ds) { return static_cast<TArrayDataSet&>(ds); }
};

inline DataSetMakerParam ArrayMaker() {
    return {"Array", [] { return std::unique_ptr<DataSetMaker>(new ArrayDataSetMaker); }};
}

}  // namespace testing_support
