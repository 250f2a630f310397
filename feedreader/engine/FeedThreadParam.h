// Parameter block of a parser thread; it carries nothing yet.
#pragma once

class CFeedThreadParam
{
public:
    virtual ~CFeedThreadParam() {}
};
