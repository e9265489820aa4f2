-- CorvaneDb stand-in on the T-SQL engine, for development and tests.
--
-- The same tables, views and procedures as schema.sql, written in T-SQL and
-- run through TDS, so that the product meets a server that speaks as its
-- users' server does: the server's collation (comparisons and LIKE without
-- regard to case), "@" parameters with defaults, uniqueidentifier columns.
-- Everything named dev_* is for tests and humans only; the product never
-- touches it.  Batches are separated by GO (the tsql tool runs them).

------------------------------------------------------------------------------
-- Tables
------------------------------------------------------------------------------

-- The keys and indexes of these four tables are dev_keys' (below), which makes them right
-- after the tables: the data sets take them away while they load and put them back.
CREATE TABLE call_handler (
    call_handler_object_id uniqueidentifier NOT NULL,
    dtmf_access_id         nvarchar(40) NULL
)
GO

-- call_handler_object_id is deliberately not a foreign key: a subscriber
-- without a call handler row keeps a dangling id, as happens on real servers.
CREATE TABLE subscriber (
    subscriber_object_id   uniqueidentifier NOT NULL,
    alias                  nvarchar(400) NOT NULL,
    display_name           nvarchar(4000) NULL,
    first_name             nvarchar(400) NULL,
    last_name              nvarchar(400) NULL,
    directory_id           nvarchar(64) NULL,
    call_handler_object_id uniqueidentifier NULL,
    subscriber_type        int NOT NULL DEFAULT 1
)
GO

-- Neither the object id nor the alias is unique by constraint: fixtures need
-- lists without an object id and duplicate aliases.  csp_DistributionListCreate
-- refuses a duplicate alias itself.
CREATE TABLE distribution_list (
    id                      bigint IDENTITY(1, 1) NOT NULL PRIMARY KEY,
    system_dlist_object_id  uniqueidentifier NULL,
    alias                   nvarchar(400) NOT NULL,
    display_name            nvarchar(4000) NULL,
    directory_id            nvarchar(64) NULL,
    administrator_object_id uniqueidentifier NULL,
    undeletable             bit NOT NULL DEFAULT 0
)
GO

CREATE TABLE list_member (
    list_id              bigint NOT NULL,
    subscriber_object_id uniqueidentifier NOT NULL,
    PRIMARY KEY (list_id, subscriber_object_id)
)
GO

-- @on = 1 makes the keys and indexes of the tables above, @on = 0 takes them away. A data
-- set of a million subscribers loads without them and has them made afterwards: kept up row
-- by row, the keys over uniqueidentifier and the indexes in the server's collation cost this
-- engine ten to twenty microseconds a row each; built at once, a fraction of that.
CREATE PROCEDURE dev_keys @on bit AS
BEGIN
    SET NOCOUNT ON;
    IF @on = 1
    BEGIN
        ALTER TABLE call_handler ADD CONSTRAINT call_handler_pk PRIMARY KEY (call_handler_object_id);
        CREATE INDEX call_handler_dtmf ON call_handler (dtmf_access_id);
        ALTER TABLE subscriber ADD CONSTRAINT subscriber_pk PRIMARY KEY (subscriber_object_id);
        CREATE INDEX subscriber_alias ON subscriber (alias);
        CREATE INDEX subscriber_directory_id ON subscriber (directory_id);
        CREATE INDEX subscriber_call_handler ON subscriber (call_handler_object_id);
        CREATE INDEX subscriber_last_name ON subscriber (last_name);
        CREATE INDEX subscriber_first_name ON subscriber (first_name);
        CREATE INDEX distribution_list_object_id ON distribution_list (system_dlist_object_id);
        CREATE INDEX distribution_list_alias ON distribution_list (alias);
        CREATE INDEX distribution_list_directory_id ON distribution_list (directory_id);
        ALTER TABLE list_member ADD CONSTRAINT list_member_list
            FOREIGN KEY (list_id) REFERENCES distribution_list (id) ON DELETE CASCADE;
        ALTER TABLE list_member ADD CONSTRAINT list_member_of_subscriber
            FOREIGN KEY (subscriber_object_id) REFERENCES subscriber (subscriber_object_id) ON DELETE CASCADE;
        CREATE INDEX list_member_subscriber ON list_member (subscriber_object_id);
    END
    ELSE
    BEGIN
        DROP INDEX list_member_subscriber ON list_member;
        ALTER TABLE list_member DROP CONSTRAINT list_member_of_subscriber;
        ALTER TABLE list_member DROP CONSTRAINT list_member_list;
        DROP INDEX distribution_list_directory_id ON distribution_list;
        DROP INDEX distribution_list_alias ON distribution_list;
        DROP INDEX distribution_list_object_id ON distribution_list;
        DROP INDEX subscriber_first_name ON subscriber;
        DROP INDEX subscriber_last_name ON subscriber;
        DROP INDEX subscriber_call_handler ON subscriber;
        DROP INDEX subscriber_directory_id ON subscriber;
        DROP INDEX subscriber_alias ON subscriber;
        ALTER TABLE subscriber DROP CONSTRAINT subscriber_pk;
        DROP INDEX call_handler_dtmf ON call_handler;
        ALTER TABLE call_handler DROP CONSTRAINT call_handler_pk;
    END
END
GO
EXEC dev_keys 1
GO

CREATE TABLE directory_sync_ticket (
    ticket     uniqueidentifier NOT NULL PRIMARY KEY,
    result     int NULL,
    created_at datetime2 NOT NULL DEFAULT sysdatetime(),
    flags      int NULL,
    [procedure] nvarchar(128) NULL
)
GO

------------------------------------------------------------------------------
-- The views the product reads
------------------------------------------------------------------------------

CREATE VIEW vw_DistributionList AS
    SELECT l.alias                  AS Alias,
           l.display_name           AS DisplayName,
           l.system_dlist_object_id AS SystemDListObjectID,
           l.directory_id           AS DirectoryID
      FROM distribution_list l
GO

CREATE VIEW vw_Subscriber AS
    SELECT s.alias                  AS Alias,
           s.display_name           AS DisplayName,
           s.first_name             AS FirstName,
           s.last_name              AS LastName,
           s.subscriber_object_id   AS SubscriberObjectID,
           s.directory_id           AS DirectoryID,
           s.call_handler_object_id AS CallHandlerObjectId,
           s.subscriber_type        AS SubscriberType
      FROM subscriber s
GO

CREATE VIEW vw_SystemDListMember AS
    SELECT l.alias        AS ParentAlias,
           s.directory_id AS DirectoryID
      FROM list_member m
      JOIN distribution_list l ON l.id = m.list_id
      JOIN subscriber s ON s.subscriber_object_id = m.subscriber_object_id
GO

CREATE VIEW vw_CallHandler AS
    SELECT c.call_handler_object_id AS CallHandlerObjectId,
           c.dtmf_access_id         AS DtmfAccessId
      FROM call_handler c
GO

CREATE VIEW vw_DirectorySyncTicket AS
    SELECT t.ticket     AS Ticket,
           t.result     AS result,
           t.created_at AS CreatedAt,
           t.flags      AS Flags
      FROM directory_sync_ticket t
GO

------------------------------------------------------------------------------
-- Test control and call record
------------------------------------------------------------------------------

-- One row.  sync_mode: 'pending' makes tickets with result NULL (a test or the
-- sync service finishes them), 'instant' makes them already holding
-- sync_result, 'none' makes no ticket row.  fail_procedure names one of the
-- four procedures (or '*' for all); that procedure then raises fail_message
-- instead of doing its work.
CREATE TABLE dev_control (
    one            int NOT NULL PRIMARY KEY DEFAULT 1 CHECK (one = 1),
    sync_mode      nvarchar(16) NOT NULL DEFAULT 'pending' CHECK (sync_mode IN ('pending', 'instant', 'none')),
    sync_result    int NOT NULL DEFAULT 0,
    fail_procedure nvarchar(128) NULL,
    fail_message   nvarchar(2000) NULL,
    calls          bigint NOT NULL DEFAULT 0
)
GO
INSERT INTO dev_control (one) VALUES (1)
GO

-- Every procedure call that completed, with the values that reached it, one
-- row per parameter in dev_call_args (value as text, NULL for NULL; GUIDs in
-- lower case, as the PostgreSQL stand-in writes them).  A call that raised an
-- error is rolled back together with its record.
CREATE TABLE dev_calls (
    id          bigint IDENTITY(1, 1) NOT NULL PRIMARY KEY,
    [procedure] nvarchar(128) NOT NULL,
    called_at   datetime2 NOT NULL DEFAULT sysdatetime()
)
GO
CREATE TABLE dev_call_args (
    call_id bigint NOT NULL,
    name    nvarchar(128) NOT NULL,
    value   nvarchar(4000) NULL
)
GO

-- Raises fail_message when dev_control says that @procedure fails, otherwise
-- records the call and gives its id.
CREATE PROCEDURE dev_begin_call @procedure nvarchar(128), @call bigint OUTPUT AS
BEGIN
    SET NOCOUNT ON;
    DECLARE @fail nvarchar(128), @message nvarchar(2000);
    -- Writing the control row waits while a test holds it in a transaction of its own: that
    -- keeps a call inside the server for as long as the test wants.
    UPDATE dev_control SET calls = calls + 1;
    SELECT @fail = fail_procedure, @message = fail_message FROM dev_control;
    IF @fail = '*' OR @fail = @procedure
    BEGIN
        SET @message = coalesce(@message, @procedure + ' failed.');
        THROW 50000, @message, 1;
    END
    INSERT INTO dev_calls ([procedure]) VALUES (@procedure);
    SET @call = SCOPE_IDENTITY();
END
GO

CREATE PROCEDURE dev_arg @call bigint, @name nvarchar(128), @value nvarchar(4000) AS
BEGIN
    SET NOCOUNT ON;
    INSERT INTO dev_call_args (call_id, name, value) VALUES (@call, @name, @value);
END
GO

CREATE PROCEDURE dev_require @procedure nvarchar(128), @parameter nvarchar(128), @isNull bit AS
BEGIN
    IF @isNull = 1
    BEGIN
        DECLARE @message nvarchar(2000) =
            'Procedure ' + @procedure + ' expects parameter ' + @parameter + ', which was not supplied.';
        THROW 50000, @message, 1;
    END
END
GO

CREATE PROCEDURE dev_make_ticket @procedure nvarchar(128), @sync int, @flags int, @ticket uniqueidentifier AS
BEGIN
    SET NOCOUNT ON;
    IF @sync IS NULL OR @sync <> 1 OR @ticket IS NULL
        RETURN;
    DECLARE @mode nvarchar(16), @result int;
    SELECT @mode = sync_mode, @result = sync_result FROM dev_control;
    IF @mode = 'none'
        RETURN;
    IF EXISTS (SELECT 1 FROM directory_sync_ticket WHERE ticket = @ticket)
    BEGIN
        DECLARE @message nvarchar(2000) =
            'Directory sync ticket ' + upper(CONVERT(nvarchar(36), @ticket)) + ' is already in use.';
        THROW 50000, @message, 1;
    END
    INSERT INTO directory_sync_ticket (ticket, result, flags, [procedure])
    VALUES (@ticket, CASE WHEN @mode = 'instant' THEN @result END, @flags, @procedure);
END
GO

-- Runs by the end of every procedure: undoes what the call did when it fails
-- and passes its message on as the procedure's own error.
CREATE PROCEDURE dev_fail AS
BEGIN
    DECLARE @message nvarchar(2048) = ERROR_MESSAGE();
    RAISERROR(@message, 16, 1);
END
GO

------------------------------------------------------------------------------
-- The procedures the product calls
------------------------------------------------------------------------------

CREATE PROCEDURE csp_DistributionListCreate
    @Alias nvarchar(400),
    @DisplayName nvarchar(4000),
    @AdministratorObjectID uniqueidentifier,
    @Undeletable int,
    @DirectorySync int = 0,
    @DirectorySyncFlags int = 0,
    @DirectorySyncTicket uniqueidentifier = NULL
AS
BEGIN
    SET NOCOUNT ON;
    DECLARE @proc nvarchar(128) = 'csp_DistributionListCreate', @call bigint, @message nvarchar(2000);
    BEGIN TRY
        BEGIN TRANSACTION;
        EXEC dev_begin_call @proc, @call OUTPUT;
        EXEC dev_arg @call, '@Alias', @Alias;
        EXEC dev_arg @call, '@DisplayName', @DisplayName;
        DECLARE @admin nvarchar(36) = lower(CONVERT(nvarchar(36), @AdministratorObjectID));
        EXEC dev_arg @call, '@AdministratorObjectID', @admin;
        DECLARE @undeletableText nvarchar(12) = CONVERT(nvarchar(12), @Undeletable);
        EXEC dev_arg @call, '@Undeletable', @undeletableText;
        DECLARE @syncText nvarchar(12) = CONVERT(nvarchar(12), @DirectorySync);
        EXEC dev_arg @call, '@DirectorySync', @syncText;
        DECLARE @flagsText nvarchar(12) = CONVERT(nvarchar(12), @DirectorySyncFlags);
        EXEC dev_arg @call, '@DirectorySyncFlags', @flagsText;
        DECLARE @ticketText nvarchar(36) = lower(CONVERT(nvarchar(36), @DirectorySyncTicket));
        EXEC dev_arg @call, '@DirectorySyncTicket', @ticketText;

        DECLARE @n bit;
        SET @n = CASE WHEN @Alias IS NULL THEN 1 ELSE 0 END;
        EXEC dev_require @proc, '@Alias', @n;
        SET @n = CASE WHEN @DisplayName IS NULL THEN 1 ELSE 0 END;
        EXEC dev_require @proc, '@DisplayName', @n;
        SET @n = CASE WHEN @AdministratorObjectID IS NULL THEN 1 ELSE 0 END;
        EXEC dev_require @proc, '@AdministratorObjectID', @n;
        SET @n = CASE WHEN @Undeletable IS NULL THEN 1 ELSE 0 END;
        EXEC dev_require @proc, '@Undeletable', @n;

        IF ltrim(rtrim(@Alias)) = ''
            THROW 50000, 'The alias of a distribution list must not be empty.', 1;
        IF EXISTS (SELECT 1 FROM distribution_list WHERE alias = @Alias)
        BEGIN
            SET @message = 'A distribution list with the alias ''' + @Alias + ''' already exists.';
            THROW 50000, @message, 1;
        END
        IF NOT EXISTS (SELECT 1 FROM subscriber WHERE subscriber_object_id = @AdministratorObjectID)
        BEGIN
            SET @message = 'The administrator ' + upper(@admin) + ' is not a known subscriber.';
            THROW 50000, @message, 1;
        END

        INSERT INTO distribution_list (system_dlist_object_id, alias, display_name, directory_id,
                                       administrator_object_id, undeletable)
        VALUES (NEWID(), @Alias, @DisplayName, lower(CONVERT(nvarchar(36), NEWID())),
                @AdministratorObjectID, CASE WHEN @Undeletable <> 0 THEN 1 ELSE 0 END);
        EXEC dev_make_ticket @proc, @DirectorySync, @DirectorySyncFlags, @DirectorySyncTicket;
        COMMIT;
    END TRY
    BEGIN CATCH
        IF @@TRANCOUNT > 0 ROLLBACK;
        EXEC dev_fail;
    END CATCH
END
GO

CREATE PROCEDURE csp_DistributionListDelete
    @SystemDListObjectID uniqueidentifier,
    @DirectorySync int = 0,
    @DirectorySyncFlags int = 0,
    @DirectorySyncTicket uniqueidentifier = NULL
AS
BEGIN
    SET NOCOUNT ON;
    DECLARE @proc nvarchar(128) = 'csp_DistributionListDelete', @call bigint, @message nvarchar(2000);
    BEGIN TRY
        BEGIN TRANSACTION;
        EXEC dev_begin_call @proc, @call OUTPUT;
        DECLARE @idText nvarchar(36) = lower(CONVERT(nvarchar(36), @SystemDListObjectID));
        EXEC dev_arg @call, '@SystemDListObjectID', @idText;
        DECLARE @syncText nvarchar(12) = CONVERT(nvarchar(12), @DirectorySync);
        EXEC dev_arg @call, '@DirectorySync', @syncText;
        DECLARE @flagsText nvarchar(12) = CONVERT(nvarchar(12), @DirectorySyncFlags);
        EXEC dev_arg @call, '@DirectorySyncFlags', @flagsText;
        DECLARE @ticketText nvarchar(36) = lower(CONVERT(nvarchar(36), @DirectorySyncTicket));
        EXEC dev_arg @call, '@DirectorySyncTicket', @ticketText;

        DECLARE @n bit = CASE WHEN @SystemDListObjectID IS NULL THEN 1 ELSE 0 END;
        EXEC dev_require @proc, '@SystemDListObjectID', @n;

        DECLARE @alias nvarchar(400), @undeletable bit;
        SELECT TOP 1 @alias = alias, @undeletable = undeletable
          FROM distribution_list WHERE system_dlist_object_id = @SystemDListObjectID;
        IF @alias IS NULL
        BEGIN
            SET @message = 'The distribution list ' + upper(@idText) + ' does not exist.';
            THROW 50000, @message, 1;
        END
        IF @undeletable = 1
        BEGIN
            SET @message = 'The distribution list ''' + @alias + ''' cannot be deleted.';
            THROW 50000, @message, 1;
        END

        DELETE FROM distribution_list WHERE system_dlist_object_id = @SystemDListObjectID;
        EXEC dev_make_ticket @proc, @DirectorySync, @DirectorySyncFlags, @DirectorySyncTicket;
        COMMIT;
    END TRY
    BEGIN CATCH
        IF @@TRANCOUNT > 0 ROLLBACK;
        EXEC dev_fail;
    END CATCH
END
GO

-- The list is found by its object id, or by its directory id when no object id
-- is given; when both are given they must name the same list.  Likewise for
-- the subscriber.  The directory ids are varchar, as text in the server's code
-- page: a value that the code page cannot hold is refused on the way in.
CREATE PROCEDURE csp_SystemDListMemberCreate
    @SystemDListObjectID uniqueidentifier,
    @SystemDListDirectoryID varchar(64),
    @SubscriberObjectID uniqueidentifier,
    @SubscriberDirectoryID varchar(64),
    @DirectorySync int = 0,
    @DirectorySyncFlags int = 0,
    @DirectorySyncTicket uniqueidentifier = NULL
AS
BEGIN
    SET NOCOUNT ON;
    DECLARE @proc nvarchar(128) = 'csp_SystemDListMemberCreate', @call bigint, @message nvarchar(2000);
    BEGIN TRY
        BEGIN TRANSACTION;
        EXEC dev_begin_call @proc, @call OUTPUT;
        DECLARE @listText nvarchar(36) = lower(CONVERT(nvarchar(36), @SystemDListObjectID));
        EXEC dev_arg @call, '@SystemDListObjectID', @listText;
        EXEC dev_arg @call, '@SystemDListDirectoryID', @SystemDListDirectoryID;
        DECLARE @subText nvarchar(36) = lower(CONVERT(nvarchar(36), @SubscriberObjectID));
        EXEC dev_arg @call, '@SubscriberObjectID', @subText;
        EXEC dev_arg @call, '@SubscriberDirectoryID', @SubscriberDirectoryID;
        DECLARE @syncText nvarchar(12) = CONVERT(nvarchar(12), @DirectorySync);
        EXEC dev_arg @call, '@DirectorySync', @syncText;
        DECLARE @flagsText nvarchar(12) = CONVERT(nvarchar(12), @DirectorySyncFlags);
        EXEC dev_arg @call, '@DirectorySyncFlags', @flagsText;
        DECLARE @ticketText nvarchar(36) = lower(CONVERT(nvarchar(36), @DirectorySyncTicket));
        EXEC dev_arg @call, '@DirectorySyncTicket', @ticketText;

        DECLARE @n bit;
        SET @n = CASE WHEN @SystemDListObjectID IS NULL AND @SystemDListDirectoryID IS NULL THEN 1 ELSE 0 END;
        EXEC dev_require @proc, '@SystemDListObjectID', @n;
        SET @n = CASE WHEN @SubscriberObjectID IS NULL AND @SubscriberDirectoryID IS NULL THEN 1 ELSE 0 END;
        EXEC dev_require @proc, '@SubscriberObjectID', @n;

        DECLARE @lists int, @listId bigint, @listAlias nvarchar(400), @listDirectory nvarchar(64);
        IF @SystemDListObjectID IS NOT NULL
        BEGIN
            SELECT @lists = count(*) FROM distribution_list WHERE system_dlist_object_id = @SystemDListObjectID;
            IF @lists = 0
            BEGIN
                SET @message = 'The distribution list ' + upper(@listText) + ' does not exist.';
                THROW 50000, @message, 1;
            END
            SELECT TOP 1 @listId = id, @listAlias = alias, @listDirectory = directory_id
              FROM distribution_list WHERE system_dlist_object_id = @SystemDListObjectID;
            IF @SystemDListDirectoryID IS NOT NULL
               AND (@listDirectory IS NULL OR @listDirectory <> @SystemDListDirectoryID)
            BEGIN
                SET @message = 'The distribution list ' + upper(@listText) + ' does not have the directory id '''
                             + @SystemDListDirectoryID + '''.';
                THROW 50000, @message, 1;
            END
        END
        ELSE
        BEGIN
            SELECT @lists = count(*) FROM distribution_list WHERE directory_id = @SystemDListDirectoryID;
            IF @lists = 0
            BEGIN
                SET @message = 'No distribution list has the directory id ''' + @SystemDListDirectoryID + '''.';
                THROW 50000, @message, 1;
            END
            SELECT TOP 1 @listId = id, @listAlias = alias
              FROM distribution_list WHERE directory_id = @SystemDListDirectoryID;
        END
        IF @lists > 1
            THROW 50000, 'More than one distribution list matches; the list is ambiguous.', 1;

        DECLARE @subscribers int, @subscriberId uniqueidentifier, @subscriberAlias nvarchar(400),
                @subscriberDirectory nvarchar(64);
        IF @SubscriberObjectID IS NOT NULL
        BEGIN
            SELECT @subscriberId = subscriber_object_id, @subscriberAlias = alias, @subscriberDirectory = directory_id
              FROM subscriber WHERE subscriber_object_id = @SubscriberObjectID;
            IF @subscriberId IS NULL
            BEGIN
                SET @message = 'The subscriber ' + upper(@subText) + ' does not exist.';
                THROW 50000, @message, 1;
            END
            IF @SubscriberDirectoryID IS NOT NULL
               AND (@subscriberDirectory IS NULL OR @subscriberDirectory <> @SubscriberDirectoryID)
            BEGIN
                SET @message = 'The subscriber ' + upper(@subText) + ' does not have the directory id '''
                             + @SubscriberDirectoryID + '''.';
                THROW 50000, @message, 1;
            END
        END
        ELSE
        BEGIN
            SELECT @subscribers = count(*) FROM subscriber WHERE directory_id = @SubscriberDirectoryID;
            IF @subscribers = 0
            BEGIN
                SET @message = 'No subscriber has the directory id ''' + @SubscriberDirectoryID + '''.';
                THROW 50000, @message, 1;
            END
            IF @subscribers > 1
            BEGIN
                SET @message = 'More than one subscriber has the directory id ''' + @SubscriberDirectoryID + '''.';
                THROW 50000, @message, 1;
            END
            SELECT @subscriberId = subscriber_object_id, @subscriberAlias = alias
              FROM subscriber WHERE directory_id = @SubscriberDirectoryID;
        END

        IF EXISTS (SELECT 1 FROM list_member WHERE list_id = @listId AND subscriber_object_id = @subscriberId)
        BEGIN
            SET @message = 'The subscriber ''' + @subscriberAlias + ''' is already a member of the distribution list '''
                         + @listAlias + '''.';
            THROW 50000, @message, 1;
        END
        INSERT INTO list_member (list_id, subscriber_object_id) VALUES (@listId, @subscriberId);
        EXEC dev_make_ticket @proc, @DirectorySync, @DirectorySyncFlags, @DirectorySyncTicket;
        COMMIT;
    END TRY
    BEGIN CATCH
        IF @@TRANCOUNT > 0 ROLLBACK;
        EXEC dev_fail;
    END CATCH
END
GO

CREATE PROCEDURE sp_DeleteDirectorySyncTicket @Ticket uniqueidentifier AS
BEGIN
    SET NOCOUNT ON;
    DECLARE @proc nvarchar(128) = 'sp_DeleteDirectorySyncTicket', @call bigint;
    BEGIN TRY
        BEGIN TRANSACTION;
        EXEC dev_begin_call @proc, @call OUTPUT;
        DECLARE @ticketText nvarchar(36) = lower(CONVERT(nvarchar(36), @Ticket));
        EXEC dev_arg @call, '@Ticket', @ticketText;
        DECLARE @n bit = CASE WHEN @Ticket IS NULL THEN 1 ELSE 0 END;
        EXEC dev_require @proc, '@Ticket', @n;
        DELETE FROM directory_sync_ticket WHERE ticket = @Ticket;
        COMMIT;
    END TRY
    BEGIN CATCH
        IF @@TRANCOUNT > 0 ROLLBACK;
        EXEC dev_fail;
    END CATCH
END
GO

------------------------------------------------------------------------------
-- Helpers for tests
------------------------------------------------------------------------------

-- A procedure that returns a row and then fails: its call must fail.
CREATE PROCEDURE dev_rows_then_error @Value int AS
BEGIN
    SET NOCOUNT ON;
    SELECT @Value AS value;
    RAISERROR('dev_rows_then_error failed after its rows.', 16, 1);
END
GO

-- A procedure whose name "csp_DistributionListCreate" matches as a LIKE pattern ("_" is any
-- character): looking up that procedure's parameters must not find this one's.
CREATE PROCEDURE cspXDistributionListCreate @LookAlike int AS
    SELECT @LookAlike AS value
GO

-- Empties every table and restores dev_control.
CREATE PROCEDURE dev_reset AS
BEGIN
    SET NOCOUNT ON;
    DELETE FROM list_member;
    DELETE FROM distribution_list;
    DELETE FROM subscriber;
    DELETE FROM call_handler;
    DELETE FROM directory_sync_ticket;
    DELETE FROM dev_call_args;
    DELETE FROM dev_calls;
    UPDATE dev_control SET sync_mode = 'pending', sync_result = 0, fail_procedure = NULL, fail_message = NULL;
END
GO

-- Returns the new SubscriberObjectID as a one-row result.  @directory_id:
-- 'new' (the default) for a generated one, NULL for a subscriber that is not in
-- the directory.  Without a call handler the subscriber keeps a
-- CallHandlerObjectId that no vw_CallHandler row has.
CREATE PROCEDURE dev_add_subscriber
    @alias nvarchar(400),
    @first_name nvarchar(400),
    @last_name nvarchar(400),
    @display_name nvarchar(4000),
    @dtmf nvarchar(40),
    @subscriber_type int = 1,
    @directory_id nvarchar(64) = 'new',
    @with_call_handler bit = 1
AS
BEGIN
    SET NOCOUNT ON;
    DECLARE @id uniqueidentifier = NEWID(), @handler uniqueidentifier = NEWID();
    IF @directory_id = 'new'
        SET @directory_id = lower(CONVERT(nvarchar(36), NEWID()));
    IF @with_call_handler = 1
        INSERT INTO call_handler (call_handler_object_id, dtmf_access_id) VALUES (@handler, @dtmf);
    INSERT INTO subscriber (subscriber_object_id, alias, display_name, first_name, last_name,
                            directory_id, call_handler_object_id, subscriber_type)
    VALUES (@id, @alias, @display_name, @first_name, @last_name, @directory_id, @handler, @subscriber_type);
    SELECT CONVERT(nvarchar(36), @id) AS id;
END
GO

-- Returns the new SystemDListObjectID (or NULL) as a one-row result.
-- @directory_id and @object_id: 'new' (the default) for generated ones, NULL
-- for none.
CREATE PROCEDURE dev_add_list
    @alias nvarchar(400),
    @display_name nvarchar(4000),
    @directory_id nvarchar(64) = 'new',
    @object_id nvarchar(36) = 'new',
    @undeletable bit = 0
AS
BEGIN
    SET NOCOUNT ON;
    IF @directory_id = 'new'
        SET @directory_id = lower(CONVERT(nvarchar(36), NEWID()));
    IF @object_id = 'new'
        SET @object_id = CONVERT(nvarchar(36), NEWID());
    INSERT INTO distribution_list (system_dlist_object_id, alias, display_name, directory_id, undeletable)
    VALUES (CONVERT(uniqueidentifier, @object_id), @alias, @display_name, @directory_id, @undeletable);
    SELECT @object_id AS id;
END
GO

-- Both aliases must name exactly one row.
CREATE PROCEDURE dev_add_member @list_alias nvarchar(400), @subscriber_alias nvarchar(400) AS
BEGIN
    SET NOCOUNT ON;
    DECLARE @lists int, @subscribers int, @message nvarchar(2000);
    SELECT @lists = count(*) FROM distribution_list WHERE alias = @list_alias;
    SELECT @subscribers = count(*) FROM subscriber WHERE alias = @subscriber_alias;
    IF @lists <> 1
    BEGIN
        SET @message = 'dev_add_member: ' + CONVERT(nvarchar(12), @lists) + ' distribution lists have the alias '''
                     + @list_alias + '''.';
        THROW 50000, @message, 1;
    END
    IF @subscribers <> 1
    BEGIN
        SET @message = 'dev_add_member: ' + CONVERT(nvarchar(12), @subscribers) + ' subscribers have the alias '''
                     + @subscriber_alias + '''.';
        THROW 50000, @message, 1;
    END
    INSERT INTO list_member (list_id, subscriber_object_id)
    SELECT l.id, s.subscriber_object_id
      FROM distribution_list l, subscriber s
     WHERE l.alias = @list_alias AND s.alias = @subscriber_alias;
END
GO

-- Finishes every pending ticket; returns how many as a one-row result.
CREATE PROCEDURE dev_complete_tickets @result int = 0 AS
BEGIN
    SET NOCOUNT ON;
    UPDATE directory_sync_ticket SET result = @result WHERE result IS NULL;
    SELECT @@ROWCOUNT AS completed;
END
GO

-- One step of the demo sync service: tickets pending for a second or more get
-- dev_control.sync_result.
CREATE PROCEDURE dev_sync_tick AS
BEGIN
    SET NOCOUNT ON;
    DECLARE @result int;
    SELECT @result = sync_result FROM dev_control;
    UPDATE directory_sync_ticket SET result = @result
     WHERE result IS NULL AND created_at <= dateadd(millisecond, -1000, sysdatetime());
END
GO

-- Client sessions in CorvaneDb other than the caller's own and the sync
-- service's: what a test checks to see that the product closed its
-- connections.
CREATE PROCEDURE dev_connections AS
BEGIN
    SET NOCOUNT ON;
    SELECT count(*) AS connections
      FROM sys.dm_exec_sessions
     WHERE session_id <> @@SPID AND database_id = DB_ID()
       AND coalesce(program_name, '') <> 'pellandor-devserver-sync';
END
GO
