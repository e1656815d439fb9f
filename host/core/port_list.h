// The rows of the main dialog's port list: one per user, shown under its link's name. Rows are
// kept by user id, since two handhelds from one address share a name.
#pragma once

#include <functional>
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
    // Called after every change, so a window showing the rows can follow them.
    void SetObserver(std::function<void()> changed) { m_changed = std::move(changed); }

private:
    void Changed() const {
        if (m_changed) m_changed();
    }

    std::function<void()> m_changed;
    std::vector<Row> m_rows;
};
