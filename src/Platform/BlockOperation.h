#pragma once

#include "Platform/Operation.h"

#include <functional>
#include <utility>

// An operation made of one function, for work that needs no state of its own
// (a window puts a whole run on its queue this way). A block cancelled before
// it began is not run.
class BlockOperation : public Operation
{
public:
    explicit BlockOperation(std::function<void()> block) : m_block(std::move(block)) {}

    void start() override
    {
        if (!isCancelled() && m_block)
            m_block();
    }

private:
    std::function<void()> m_block;
};
