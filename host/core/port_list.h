// The rows of the main dialog's port list: one per user, shown under its link's name. Rows are
// kept by user id, since two handhelds from one address share a name.
#pragma once

#include <string>
#include <vector>

#include "runtime.h"

class PortList {
public:
    struct Row {
        DWORD userId;
        std::string connection;
        std::string plugin = "None";
        std::string user = "None";
        bool operator==(const Row&) const = default;
    };

    void Add(DWORD userId, const std::string& connection);
    void Remove(DWORD userId);
    void Update(DWORD userId, const std::string& plugin, const std::string& user);
    const std::vector<Row>& Rows() const { return m_rows; }
    const Row* Find(DWORD userId) const;

private:
    std::vector<Row> m_rows;
};
