#pragma once

// Keeps the first non-zero status of a sequence whose steps all run.
class FirstFailure
{
public:
    int operator()(int status)
    {
        if (m_status == 0)
            m_status = status;
        return status;
    }
    int status() const { return m_status; }

private:
    int m_status = 0;
};

// The first failure of two statuses taken in order: `kept` when it is one, else `next`. Status
// codes are numbers, not bit sets: ORing two failures together would make a third code.
inline int firstFailure(int kept, int next)
{
    return kept != 0 ? kept : next;
}
